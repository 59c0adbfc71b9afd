#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <optional>
#include <span>
#include <vector>

#include "app/lamp_output_choice.h"
#include "output/lamp_sender.h"
#include "output/test_pattern.h"

namespace np {

class TFseqSequence;
class TShowDocument;

// Between the window and the lamps: every frame the window shows goes to the sender thread's
// mailbox (the window never waits for the network), stopping sends black, and a status text
// names the outputs and the rate, or the last error.
class TLampOutputLink : public QObject {
    Q_OBJECT
  public:
    explicit TLampOutputLink(QObject* parent = nullptr);
    ~TLampOutputLink() override;

    // Takes the choice. Enabled: its outputs are checked now and opened with the next frame;
    // disabled: open outputs get black and close. Returns the reason when the choice cannot
    // be used (then nothing is sent), an empty text otherwise.
    QString Apply(const TLampOutputChoice& choice);
    const TLampOutputChoice& Choice() const { return choice_; }

    // Frame `frame` (0-based) of the document is on the screen.
    void FrameShown(const TShowDocument& document, std::int32_t frame);
    // Playback stopped: black on every output.
    void Stopped();

    // The outputs of the choice, named as the window names them; empty while off or failed.
    QStringList OutputNames() const;
    // Lights a test pattern on every output, or on output `only`, in place of the shown frames;
    // outputs without a count run to `open_cells`. Returns the reason when it cannot (the
    // output is off or failed), an empty text otherwise.
    QString StartTest(const TTestPatternSettings& settings, std::optional<std::int32_t> only,
                      std::int32_t open_cells);
    // Black, and the shown frames go out again from the next one.
    void StopTest();
    // While a 测试 button is held: `output` (as the editor has it, whether applied or not)
    // white at kHeldTestLevel in place of the shown frames. One of the outputs open now keeps
    // the others showing `shown` (the cells on the lamps; empty: black); another output has
    // the sender to itself meanwhile. Returns the reason when it cannot, an empty text
    // otherwise.
    QString HoldTest(const TOutputSettings& output, std::int32_t open_cells,
                     std::span<const TColor> shown = {});
    // The button let go: the lamps get frame `frame` of `document` (what they showed before),
    // or black without one; another output than those open gets black, and those open again.
    void ReleaseHeldTest(const TShowDocument* document = nullptr, std::int32_t frame = -1);
    bool Testing() const { return test_.has_value(); }

    QString StatusText() const { return status_; }
    TLampSender& Sender() { return sender_; }
    // Figures are looked at this often for the status text.
    void SetRefreshInterval(int ms) { refresh_.setInterval(ms); }

  signals:
    void StatusChanged(const QString& text);

  private:
    // Opens the outputs for frames of `cells` cells, or for the channels of `sequence`, unless
    // they are open for them already; false when they cannot open.
    bool OpenForCells(std::int32_t cells);
    bool OpenForSequence(TFseqSequence& sequence);
    void Failed(const std::exception& e);
    void Refresh();
    void SetStatus(const QString& text);
    void TestTick();
    void BeginTest(TTestPattern pattern);

    TLampOutputChoice choice_;
    std::vector<TOutputSettings> outputs_;
    QString failure_;  // why the outputs cannot open; nothing is sent while set
    std::int32_t open_cells_ = -1;
    // The sequence the outputs are open for, its channel space and sparse ranges as opened.
    const TFseqSequence* open_sequence_ = nullptr;
    std::vector<TChannelRun> open_ranges_;
    std::vector<std::uint8_t> channels_;  // the frame read from the sequence
    TLampSender sender_;
    QTimer refresh_;
    QElapsedTimer since_refresh_;
    std::uint64_t frames_at_refresh_ = 0;
    std::uint64_t errors_at_refresh_ = 0;
    QString status_;
    // A running test: its pattern, when it began, the step on the lamps and when it went out.
    std::optional<TTestPattern> test_;
    bool held_ = false;            // a 测试 button is held
    bool held_among_own_ = false;  // on one of the open outputs: held_frame_ goes out
    std::vector<TColor> held_frame_;
    QElapsedTimer test_clock_;
    std::int64_t test_shown_ = -1;
    qint64 test_sent_ms_ = 0;
    std::vector<TColor> test_frame_;
    QTimer test_timer_;
};

}  // namespace np
