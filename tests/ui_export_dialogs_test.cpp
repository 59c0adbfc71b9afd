/*
 * Drives the range and output dialogs through their widgets and judges them by their texts, the
 * recorded messages and the finished files. The Dialogs fixture links the pair: OK checks the
 * range and opens the output dialog, and Start reads the range back, takes the kind of file from
 * the name and exports the fixture's document. Callbacks replace the message boxes and, where
 * needed, the save dialog and the replace question, so no test waits for a user. An export lets
 * events through while it runs, which zero-delay timers use to inspect or cancel it midway.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QFormLayout>
#include <QJsonObject>
#include <QMouseEvent>
#include <QTest>
#include <QTimer>
#include <cstring>
#include <filesystem>
#include <optional>

#include "core/app_icon.h"
#include "core/file_io.h"
#include "export/avi_writer.h"
#include "export/dialogs/export_dialogs.h"
#include "export/export_loop.h"
#include "export/fseq_export.h"
#include "show/fseq_info.h"
#include "show/fseq_sequence.h"
#include "show/grid_file.h"
#include "show/show_document.h"
#include "support/avi_test_reader.h"
#include "support/fseq_fixture.h"
#include "support/small_disk.h"

namespace np {
namespace {

// Google Test calls SetUp before the first test and TearDown after the last, so the QApplication
// exists for every widget made in between and is gone before static objects are destroyed.
class QtEnvironment : public ::testing::Environment {
  public:
    void SetUp() override {
        // QApplication keeps using argc and argv for as long as it lives, so they are static
        // rather than locals that end with SetUp.
        static int argc = 1;
        static char name[] = "ui_export_dialogs_test";
        static char* argv[] = {name, nullptr};
        app_ = std::make_unique<QApplication>(argc, argv);
    }
    void TearDown() override { app_.reset(); }

  private:
    std::unique_ptr<QApplication> app_;
};
// An environment has to be registered before RUN_ALL_TESTS starts, which the initialiser of a
// namespace-scope variable ensures. Google Test takes ownership and deletes the object, so the
// pointer must not be freed here.
const auto* const kQt = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

struct Message {
    QMessageBox::Icon icon;
    std::string title, text;
};

// Both dialogs wired as the window wires them, message boxes recorded instead of shown.
struct Dialogs {
    TExportAviSelStepRangeDlg range;
    TForm6 output;
    std::vector<Message> messages;
    TShowDocument doc;
    // Built from doc, so it has to be declared after it.
    TShowFrameSource source{doc};
    testing::TempDir dir;

    // The callbacks capture this, so an object must stay where it was built; a copy would still
    // report into the first one. Tests create it as a local and change its public members before
    // pressing a button.
    Dialogs() {
        // The link goes both ways: the range dialog opens the output dialog on OK, and the output
        // dialog reads the range and the quality back when Start is pressed.
        range.Form6 = &output;
        output.RangeDialog = &range;
        output.FrameSource = [this]() -> TExportFrameSource* { return &source; };
        output.Cells = [this] { return &doc; };
        auto sink = [this](QMessageBox::Icon icon, const QString& title, const QString& text) {
            messages.push_back({icon, title.toStdString(), text.toStdString()});
        };
        range.Messages = sink;
        output.Messages = sink;
        GridShow show;
        // Five frames of 2 rows by 3 columns. With cells of 6 by 4 pixels and one pixel between
        // them, a drawn frame is 3 * 7 - 1 = 20 wide and 2 * 5 - 1 = 9 high, the size later tests
        // compare against.
        show.frames = ColorFrameStore(5, 2, 3);
        show.cell_width = 6;
        show.cell_height = 4;
        // Red depends on the frame, green on the row and blue on the column, so a wrong frame or
        // swapped cells show up as a different colour. The largest values, 200, 90 and 160, still
        // fit in a byte.
        for (int f = 0; f < 5; ++f)
            for (int r = 0; r < 2; ++r)
                for (int c = 0; c < 3; ++c)
                    show.frames.At(f, r, c) =
                        MakeColor(std::uint8_t(50 * f), std::uint8_t(90 * r), std::uint8_t(80 * c));
        doc.ReadGridBytes(WriteGridFile(show));
        // Fills in the range 1 to 5, which tests that leave the range dialog alone then export.
        range.Prepare(doc.FrameCount);
    }
};

// Finds the caption through the form layout, which is expected as the first item of the parent's
// layout. When there is no such form or no label, the text is empty, so the caller's comparison
// fails instead of a null pointer being followed.
QString LabelFor(QWidget* field) {
    auto* form = qobject_cast<QFormLayout*>(field->parentWidget()->layout()->itemAt(0)->layout());
    if (!form) return {};
    auto* label = qobject_cast<QLabel*>(form->labelForField(field));
    return label ? label->text() : QString();
}

// findChildren searches at every depth, so labels in nested widgets are included.
std::vector<std::string> Texts(QWidget* w) {
    std::vector<std::string> texts;
    for (QLabel* l : w->findChildren<QLabel*>()) texts.push_back(l->text().toStdString());
    return texts;
}

// Compares whole texts, so the trailing spaces in the expected captions count.
bool Has(const std::vector<std::string>& texts, const char* text) {
    return std::find(texts.begin(), texts.end(), text) != texts.end();
}

TEST(RangeDialog, ControlsTextsAndStartState) {
    Dialogs d;
    TExportAviSelStepRangeDlg& r = d.range;
    EXPECT_EQ(r.windowTitle(), "设置节拍范围");
    EXPECT_EQ(LabelFor(r.Edit1), "开始节拍：");
    EXPECT_EQ(LabelFor(r.Edit2), "结束节拍：");
    EXPECT_EQ(LabelFor(r.Label4), "最大节拍数：");
    EXPECT_EQ(r.Edit1->text(), "1");
    EXPECT_EQ(r.Edit2->text(), "5");
    EXPECT_EQ(r.Label4->text(), "5 帧");
    EXPECT_EQ(r.RadioGroup1->title(), "动画质量");
    EXPECT_EQ(r.RadioGroup1Item0->text(), "大小优先（256色）");
    EXPECT_EQ(r.RadioGroup1Item1->text(), "画质优先（24位真彩）");
    EXPECT_TRUE(r.RadioGroup1Item0->isChecked());
    // Quality() has to agree with the checked radio button: the first item stands for 256 colours.
    EXPECT_EQ(r.Quality(), TExportQuality::Colors256);
    EXPECT_EQ(r.CheckBox1->text(), "AVI大于640M分割   ");
    EXPECT_FALSE(r.CheckBox1->isChecked());
    EXPECT_EQ(r.OKBtn->text(), "确认");
    EXPECT_TRUE(r.OKBtn->isDefault());
    EXPECT_EQ(r.CancelBtn->text(), "取消");
}

TEST(RangeDialog, OkChecksInOrderAndAlwaysCloses) {
    const struct {
        const char *s, *e;
        const char* warning;  // nullptr: the output dialog opens
    } cases[] = {
        {"0", "0", kStartFrameTooSmall},
        {"3", "3", kStartNotBeforeEnd},
        {"1", "6", kEndAfterLastFrame},
        {"1", "5", nullptr},
        {"2", "4", nullptr},
        {"x", "4", "“x”不是有效的整数"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.s) + ".." + c.e);
        // A new pair for each row, since a row that passes leaves the output dialog visible and
        // would spoil the next row's check.
        Dialogs d;
        d.range.Edit1->setText(c.s);
        d.range.Edit2->setText(c.e);
        d.range.show();
        QTest::mouseClick(d.range.OKBtn, Qt::LeftButton);
        EXPECT_EQ(d.range.result(), QDialog::Accepted);
        EXPECT_FALSE(d.range.isVisible());
        if (c.warning) {
            ASSERT_EQ(d.messages.size(), 1u);
            EXPECT_EQ(d.messages[0].icon, QMessageBox::Warning);
            EXPECT_EQ(d.messages[0].title, "警告");
            EXPECT_EQ(d.messages[0].text, c.warning);
            EXPECT_FALSE(d.output.isVisible());
        } else {
            EXPECT_TRUE(d.messages.empty());
            EXPECT_TRUE(d.output.isVisible());
        }
    }
    // Cancel rejects the dialog and does not open the next one.
    Dialogs d;
    d.range.show();
    QTest::mouseClick(d.range.CancelBtn, Qt::LeftButton);
    EXPECT_EQ(d.range.result(), QDialog::Rejected);
    EXPECT_FALSE(d.output.isVisible());
}

TEST(OutputDialog, ControlsTextsAndStartState) {
    Dialogs d;
    TForm6& o = d.output;
    EXPECT_EQ(o.windowTitle(), "AVI输出");
    EXPECT_FALSE(o.isModal());
    const auto texts = Texts(&o);
    EXPECT_TRUE(Has(texts, "输出AVI文件名        "));
    EXPECT_TRUE(Has(texts, "播放速度 (帧\\秒)       "));
    EXPECT_TRUE(Has(texts, "制作AVI文件进度    "));
    EXPECT_EQ(o.Button1->text(), "浏览");
    EXPECT_EQ(o.Button2->text(), "开始");
    EXPECT_EQ(o.Button3->text(), "退出");
    EXPECT_EQ(o.SpinEdit1->value(), 20);
    EXPECT_EQ(o.SpinEdit1->minimum(), 1);
    EXPECT_EQ(o.SpinEdit1->maximum(), 50);
    EXPECT_EQ(o.Gauge1->minimum(), 0);
    EXPECT_EQ(o.Gauge1->maximum(), 100);
    EXPECT_EQ(o.SaveDialog1->windowTitle(), "保存为AVI文件");
    EXPECT_EQ(o.SaveDialog1->nameFilters(),
              (QStringList{"AVI文件(*.avi)", "MP4视频(*.mp4)", "WebM视频(*.webm)", "GIF动画(*.gif)",
                           "FSEQ序列(*.fseq)"}));
    EXPECT_EQ(o.SaveDialog1->defaultSuffix(), "avi");
    EXPECT_EQ(o.SaveDialog1->acceptMode(), QFileDialog::AcceptSave);
    EXPECT_TRUE(Has(texts, "视频尺寸"));
    ASSERT_EQ(o.ComboBox1->count(), 4);
    EXPECT_EQ(o.ComboBox1->itemText(0), "原始尺寸");
    EXPECT_EQ(o.ComboBox1->itemText(3), "4K");
    EXPECT_EQ(o.Button4->text(), "取消");
    EXPECT_FALSE(o.Button4->isEnabled());  // until an export runs
    // The size and the faster rates are for video names only.
    EXPECT_FALSE(o.ComboBox1->isEnabled());
    // The capital letters show that the extension is matched without regard to case. A video name
    // enables the size box and raises the rate limit from 50 to 60; going back to an AVI name must
    // undo both.
    o.LabeledEdit1->setText("/tmp/clip.MP4");
    EXPECT_TRUE(o.ComboBox1->isEnabled());
    EXPECT_EQ(o.SpinEdit1->maximum(), 60);
    o.LabeledEdit1->setText("/tmp/clip.avi");
    EXPECT_FALSE(o.ComboBox1->isEnabled());
    EXPECT_EQ(o.SpinEdit1->maximum(), 50);
    // Emitting the signal stands in for a user choosing a filter. The default suffix has to
    // follow, or a name typed without an extension would get that of the former kind.
    emit o.SaveDialog1->filterSelected("GIF动画(*.gif)");
    EXPECT_EQ(o.SaveDialog1->defaultSuffix(), "gif");
    o.show();
    int finished = 0;
    // Counts the signal for both ways of closing. Closing only hides the dialog, so the same
    // object can be shown again, and the count goes to 1 with the button and to 2 with close().
    QObject::connect(&o, &QDialog::finished, [&finished] { ++finished; });
    QTest::mouseClick(o.Button3, Qt::LeftButton);
    EXPECT_FALSE(o.isVisible());
    EXPECT_EQ(finished, 1) << "退出 finishes the dialog, as its X does";
    o.show();
    o.close();
    EXPECT_EQ(finished, 2);
}

// The title and the labels name the kind the file name asks for; an AVI file, and a name of
// no kind, keep the texts they have always had.
TEST(OutputDialog, TheTextsNameTheKindChosen) {
    Dialogs d;
    TForm6& o = d.output;
    QString save_title;
    // Records the title at the moment the save dialog would open, then answers as a cancelled
    // dialog does, so the name field keeps the text of the current row.
    o.RunSaveDialog = [&](QFileDialog& dialog) -> std::optional<QString> {
        save_title = dialog.windowTitle();
        return std::nullopt;
    };
    const struct {
        const char* name;
        const char* title;
        const char* file_label;
        const char* progress;
        const char* save_title;
    } cases[] = {
        {"show.avi", "AVI输出", "输出AVI文件名        ", "制作AVI文件进度    ", "保存为AVI文件"},
        {"", "AVI输出", "输出AVI文件名        ", "制作AVI文件进度    ", "保存为AVI文件"},
        {"show.mov", "AVI输出", "输出AVI文件名        ", "制作AVI文件进度    ", "保存为AVI文件"},
        {"show.MP4", "MP4视频输出", "输出文件名", "制作MP4视频进度", "保存为MP4视频"},
        {"show.webm", "WebM视频输出", "输出文件名", "制作WebM视频进度", "保存为WebM视频"},
        {"show.gif", "GIF动画输出", "输出文件名", "制作GIF动画进度", "保存为GIF动画"},
        {"f/%05d.png", "PNG图片输出", "输出文件名", "制作PNG图片进度", "保存为PNG图片"},
        {"show.fseq", "FSEQ序列输出", "输出文件名", "制作FSEQ序列进度", "保存为FSEQ序列"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        o.LabeledEdit1->setText(c.name);
        EXPECT_EQ(o.windowTitle(), c.title);
        EXPECT_EQ(o.FileNameLabel->text(), c.file_label);
        EXPECT_EQ(o.ProgressLabel->text(), c.progress);
        // Pressed after the name is set, because the title is read when the save dialog opens.
        o.Button1->click();
        EXPECT_EQ(save_title, c.save_title);
        // No text of the dialog names another kind.
        if (std::strcmp(c.title, "AVI输出") != 0)
            for (const std::string& text : Texts(&o))
                EXPECT_EQ(text.find("AVI"), std::string::npos) << text;
    }
    // Choosing a kind in the save dialog retitles it.
    emit o.SaveDialog1->filterSelected("FSEQ序列(*.fseq)");
    EXPECT_EQ(o.SaveDialog1->windowTitle(), "保存为FSEQ序列");
}

// While an export runs only 取消 takes a click, and every other button looks it; under the
// gauge the frames done, the speed and the time left, as the command line prints them.
TEST(OutputDialog, WhileAnExportRunsOnlyCancelIsEnabledAndTheFiguresShow) {
    Dialogs d;
    TForm6& o = d.output;
    o.LabeledEdit1->setText(QString::fromStdString(d.dir.File("busy.avi")));
    o.show();
    std::vector<bool> during;  // 浏览, 开始, 退出, 取消, the name, the rate
    QString figures_during;
    // The click on Start returns only when the export has ended, so the look inside has to be
    // queued beforehand. The timer fires when the export lets events through after its first
    // frame, which is why the figures read 1/5. If it did not fire in time, the vector would be
    // empty and the size assertion would end the test.
    QTimer::singleShot(0, &o, [&] {
        for (QWidget* w : std::initializer_list<QWidget*>{o.Button1, o.Button2, o.Button3,
                                                          o.Button4, o.LabeledEdit1, o.SpinEdit1})
            during.push_back(w->isEnabled());
        figures_during = o.FiguresLabel->text();
    });
    QTest::mouseClick(o.Button2, Qt::LeftButton);
    ASSERT_EQ(during.size(), 6u) << "the export ran past the check";
    EXPECT_EQ(during, (std::vector<bool>{false, false, false, true, false, false}));
    EXPECT_TRUE(figures_during.startsWith("第 1/5 帧  ")) << figures_during.toStdString();
    ASSERT_EQ(d.messages.size(), 1u);
    EXPECT_EQ(d.messages[0].text, kAviFileDone);
    // Afterwards as before; the figures say the whole run.
    EXPECT_TRUE(o.Button1->isEnabled() && o.Button2->isEnabled() && o.Button3->isEnabled());
    // The fields that were locked during the run have to come back; the size box stays disabled
    // because the name is still an AVI name.
    EXPECT_TRUE(o.LabeledEdit1->isEnabled() && o.SpinEdit1->isEnabled());
    EXPECT_FALSE(o.Button4->isEnabled());
    EXPECT_FALSE(o.ComboBox1->isEnabled());  // as an AVI name has it
    EXPECT_TRUE(o.FiguresLabel->text().startsWith("第 5/5 帧  "));
    EXPECT_TRUE(o.FiguresLabel->text().contains("帧/秒  剩余 0:00"))
        << o.FiguresLabel->text().toStdString();
}

// A typed name that exists is replaced only when the user says so; one chosen in the save
// dialog was asked about there (its own question: the overwrite check stays on).
TEST(OutputDialog, ReplacingAFileAsksFirst) {
    Dialogs d;
    TForm6& o = d.output;
    EXPECT_FALSE(o.SaveDialog1->testOption(QFileDialog::DontConfirmOverwrite));
    std::vector<std::string> questions;
    bool answer = false;
    // Stands in for the question box. answer is captured by reference, so the test can change the
    // reply between clicks.
    o.ConfirmReplace = [&](const QString& question) {
        questions.push_back(question.toStdString());
        return answer;
    };
    const std::string old_avi = d.dir.File("old.avi");
    // Four bytes that are no AVI file tell the outcomes apart: a length of 4 means the file was
    // left alone, five readable frames mean it was replaced.
    WriteWholeFile(old_avi, std::vector<std::uint8_t>{'k', 'e', 'e', 'p'});
    o.LabeledEdit1->setText(QString::fromStdString(old_avi));
    o.Button2->click();
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_EQ(questions[0], "“" + old_avi + "”已存在。要替换它吗？");
    EXPECT_TRUE(d.messages.empty());
    EXPECT_EQ(ReadWholeFile(old_avi).size(), 4u);  // kept

    answer = true;
    o.Button2->click();
    ASSERT_EQ(questions.size(), 2u);
    ASSERT_EQ(d.messages.size(), 1u);
    EXPECT_EQ(d.messages[0].text, kAviFileDone);
    EXPECT_EQ(testing::ReadAviFile(old_avi).frames.size(), 5u);
    o.Button2->click();  // once said yes to, the same name is not asked about again
    EXPECT_EQ(questions.size(), 2u);

    // Chosen in the save dialog, which asked.
    const std::string chosen = d.dir.File("chosen.avi");
    WriteWholeFile(chosen, std::vector<std::uint8_t>{'k', 'e', 'e', 'p'});
    // Returning a path is an accepted save dialog. The file exists, yet the count of questions
    // must stay at 2, since a name that came this way is not asked about again.
    o.RunSaveDialog = [&](QFileDialog&) {
        return std::optional<QString>(QString::fromStdString(chosen));
    };
    o.Button1->click();
    o.Button2->click();
    EXPECT_EQ(questions.size(), 2u);
    EXPECT_EQ(testing::ReadAviFile(chosen).frames.size(), 5u);

    // Of numbered pictures, the first one written is the file asked about.
    std::filesystem::create_directories(d.dir.File("f"));
    WriteWholeFile(d.dir.File("f/00001.png"), std::vector<std::uint8_t>{1});
    // Refusing this time keeps the one-byte picture, which the length check at the end confirms.
    answer = false;
    o.LabeledEdit1->setText(QString::fromStdString(d.dir.File("f/%05d.png")));
    o.Button2->click();
    ASSERT_EQ(questions.size(), 3u);
    EXPECT_EQ(questions[2], "“" + d.dir.File("f/00001.png") + "”已存在。要替换它吗？");
    EXPECT_EQ(ReadWholeFile(d.dir.File("f/00001.png")).size(), 1u);
}

// Digits above the limit end at 50, even a number too long for an int; an empty field, letters, 0
// and -3 end at 1. The text is corrected when the field is left, not while typing, so a value that
// is out of range halfway through does not disturb the user.
TEST(OutputDialog, TypedRatesAreBroughtIntoRangeWhenTheFieldIsLeft) {
    struct Case {
        const char* typed;
        int value;
    } cases[] = {
        {"77", 50}, {"50", 50}, {"51", 50}, {"123456789012345678901234", 50},
        {"7", 7},   {"1", 1},   {"0", 1},   {"", 1},
        {"abc", 1}, {"-3", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        Dialogs d;
        QSpinBox* rate = d.output.SpinEdit1;
        // The spin box keeps its editor as a child widget, and typing has to go there for the raw
        // text to be seen.
        QLineEdit* field = rate->findChild<QLineEdit*>();
        ASSERT_NE(field, nullptr);
        field->selectAll();
        // Empties the field first, so that the row with nothing typed really tests an empty text.
        QTest::keyClick(field, Qt::Key_Backspace);
        QTest::keyClicks(field, c.typed);
        EXPECT_EQ(field->text(), c.typed) << "what is typed stands until the field is left";
        // The dialog is not shown and has no real focus to lose, so the event is made by hand and
        // sent to the spin box.
        QFocusEvent leave(QEvent::FocusOut, Qt::TabFocusReason);
        QApplication::sendEvent(rate, &leave);
        EXPECT_EQ(rate->value(), c.value);
        EXPECT_EQ(field->text(), QString::number(c.value));
    }
    // Start reads a rate still being typed as leaving the field would.
    Dialogs d;
    d.output.LabeledEdit1->setText(QString::fromStdString(d.dir.File("typed.avi")));
    d.range.Edit1->setText("1");
    d.range.Edit2->setText("3");
    QLineEdit* field = d.output.SpinEdit1->findChild<QLineEdit*>();
    field->selectAll();
    QTest::keyClicks(field, "77");
    // Called directly, with no focus event before it, so Start has to settle the typed 77 itself.
    // It becomes 50, and 1000000 / 50 gives the 20000 microseconds a frame found in the file.
    d.output.Button2Click();
    EXPECT_EQ(d.output.SpinEdit1->value(), 50);
    EXPECT_EQ(testing::ReadAviFile(d.dir.File("typed.avi")).avih.dwMicroSecPerFrame, 20000u);
}

TEST(OutputDialog, BrowseAndHint) {
    Dialogs d;
    TForm6& o = d.output;
    std::optional<QString> answer = QString("/tmp/chosen.avi");
    // The lambda reads answer by reference at each press: first it holds a path, and after reset()
    // it is empty, which stands for a cancelled dialog.
    o.RunSaveDialog = [&](QFileDialog&) { return answer; };
    QTest::mouseClick(o.Button1, Qt::LeftButton);
    EXPECT_EQ(o.LabeledEdit1->text(), "/tmp/chosen.avi");
    answer.reset();  // cancelled: nothing changes
    QTest::mouseClick(o.Button1, Qt::LeftButton);
    EXPECT_EQ(o.LabeledEdit1->text(), "/tmp/chosen.avi");

    o.show();
    EXPECT_EQ(o.LabeledEdit1->toolTip(), "/tmp/chosen.avi");
    o.LabeledEdit1->setText("/tmp/other.avi");
    QTest::mouseMove(o.LabeledEdit1, QPoint(5, 5));
    // The hint is checked after a mouse move over the field: it has to show the text the field
    // holds at that moment, and be empty once the field is cleared. The event is sent directly to
    // the field.
    QMouseEvent move(QEvent::MouseMove, QPointF(6, 6), QPointF(6, 6), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QApplication::sendEvent(o.LabeledEdit1, &move);
    EXPECT_EQ(o.LabeledEdit1->toolTip(), "/tmp/other.avi");
    o.LabeledEdit1->clear();
    QApplication::sendEvent(o.LabeledEdit1, &move);
    EXPECT_TRUE(o.LabeledEdit1->toolTip().isEmpty());
}

// Both ends of the range are included, so 2 to 5 gives four frames. The last one is compared pixel
// by pixel, which would catch a range that is shifted by one although its count is right.
TEST(OutputDialog, StartExportsTheRangeWithItsEndFrame) {
    Dialogs d;
    d.range.Edit1->setText("2");
    d.range.Edit2->setText("5");
    // The second item selects true colour, which the header has to confirm with 24 bits a pixel.
    d.range.RadioGroup1Item1->setChecked(true);
    d.output.LabeledEdit1->setText(QString::fromStdString(d.dir.File("out.avi")));
    // 25 frames a second are 1000 / 25 = 40 ms each, the value expected in dwScale.
    d.output.SpinEdit1->setValue(25);
    d.output.show();
    QTest::mouseClick(d.output.Button2, Qt::LeftButton);
    ASSERT_EQ(d.messages.size(), 1u);
    EXPECT_EQ(d.messages[0].icon, QMessageBox::Information);
    EXPECT_EQ(d.messages[0].title, "信息");
    EXPECT_EQ(d.messages[0].text, kAviFileDone);
    EXPECT_EQ(d.output.Gauge1->value(), 100);
    const testing::AviContents avi = testing::ReadAviFile(d.dir.File("out.avi"));
    EXPECT_EQ(avi.frames.size(), 4u);  // frames 2, 3, 4 and 5
    EXPECT_EQ(avi.strh.dwScale, 40u);
    EXPECT_EQ(avi.strf.biBitCount, 24);
    QImage last(20, 9, QImage::Format_RGB32);
    last.fill(Qt::black);
    // Draws the expected picture with frame index 4, which is frame 5 of the show and the fourth
    // one in the file, index 3. Only the 20 by 9 area of the grid is cut out for the comparison.
    RenderGridCells(d.doc.ColorFrames, 4, 6, 4, last);
    EXPECT_EQ(testing::DecodeFrame(avi, 3).copy(0, 0, 20, 9), last);
}

// The finished file is renamed over its name: onto the show itself (or a link to it) the show
// would be gone, so nothing is written.
TEST(OutputDialog, StartRefusesTheShowItselfAsTarget) {
    Dialogs d;
    const std::string show = d.dir.File("show.avi");
    const std::vector<std::uint8_t> bytes = {1, 2, 3, 4};
    WriteWholeFile(show, bytes);
    // The link has another name but leads to the same file, so comparing the names alone would not
    // be enough.
    std::filesystem::create_symlink(show, d.dir.File("link.avi"));
    d.output.ShowFile = [&] { return QString::fromStdString(show); };
    // Both targets use one pair of dialogs, so the messages are cleared for each. The bytes are
    // read back through the show's own name, which also shows damage done through the link.
    for (const char* target : {"show.avi", "link.avi"}) {
        SCOPED_TRACE(target);
        d.messages.clear();
        d.output.LabeledEdit1->setText(QString::fromStdString(d.dir.File(target)));
        QTest::mouseClick(d.output.Button2, Qt::LeftButton);
        ASSERT_EQ(d.messages.size(), 1u);
        EXPECT_EQ(d.messages[0].icon, QMessageBox::Warning);
        EXPECT_EQ(d.messages[0].text, kExportOntoShow);
        EXPECT_EQ(ReadWholeFile(show), bytes);
    }
    // Another name exports as usual.
    d.messages.clear();
    d.output.LabeledEdit1->setText(QString::fromStdString(d.dir.File("other.avi")));
    QTest::mouseClick(d.output.Button2, Qt::LeftButton);
    EXPECT_TRUE(std::filesystem::exists(d.dir.File("other.avi")));
}

// Start checks the range again for itself: the rows type into the range dialog without pressing
// OK, as when the values have gone stale since. Wrong input gives a warning, while a file that
// cannot be created gives a critical message that begins with what failed.
TEST(OutputDialog, StartRefusesAndReports) {
    const struct {
        const char* what;
        std::string file;  // relative to the test folder; "" for none
        const char *s, *e;
        QMessageBox::Icon icon;
        std::string text;  // start of the message
    } cases[] = {
        {"no file name", "", "1", "5", QMessageBox::Warning, kNoAviFileChosen},
        {"stale range", "a.avi", "1", "9", QMessageBox::Warning, kEndAfterLastFrame},
        {"not a number", "a.avi", "1", "五", QMessageBox::Warning, "“五”不是有效的整数"},
        {"unwritable folder", "none/a.avi", "1", "5", QMessageBox::Critical,
         std::string(kExportFailed) + kAviCreateFileFailed},
        // The system's reason in brackets, the rest in the window's words.
        {"a video into a missing folder", "none/a.mp4", "1", "5", QMessageBox::Critical,
         "视频文件制作失败：无法写入"},
        {"a sequence into a missing folder", "none/a.fseq", "1", "5", QMessageBox::Critical,
         "FSEQ序列制作失败：无法"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Dialogs d;
        d.range.Edit1->setText(c.s);
        d.range.Edit2->setText(c.e);
        // For the row without a name the field is left empty instead of being given the bare
        // folder path.
        if (!c.file.empty())
            d.output.LabeledEdit1->setText(QString::fromStdString(d.dir.File(c.file)));
        QTest::mouseClick(d.output.Button2, Qt::LeftButton);
        ASSERT_EQ(d.messages.size(), 1u);
        EXPECT_EQ(d.messages[0].icon, c.icon);
        // rfind with position 0 matches only at the start of the text, so whatever follows the
        // expected beginning may vary.
        EXPECT_EQ(d.messages[0].text.rfind(c.text, 0), 0u) << d.messages[0].text;
        EXPECT_FALSE(std::filesystem::exists(d.dir.File("a.avi")));
    }
}

TEST(OutputDialog, AReadOnlyFolderIsSaidInOneSentenceNamingIt) {
    // Mounting needs rights the test may not have; without them the test is skipped rather than
    // failed.
    testing::ReadOnlyDisk disk;
    if (!disk.mounted())
        GTEST_SKIP() << "cannot mount a tmpfs here (needs root): " << std::strerror(errno);
    const struct {
        const char* file;
        const char* failed;
    } cases[] = {
        {"a.avi", "AVI文件制作失败："},   {"a.mp4", "视频文件制作失败："},
        {"a.gif", "视频文件制作失败："},  {"f/%05d.png", "视频文件制作失败："},
        {"a.fseq", "FSEQ序列制作失败："},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        Dialogs d;
        const std::string file = disk.File(c.file);
        d.output.LabeledEdit1->setText(QString::fromStdString(file));
        QTest::mouseClick(d.output.Button2, Qt::LeftButton);
        ASSERT_EQ(d.messages.size(), 1u);
        EXPECT_EQ(d.messages[0].icon, QMessageBox::Critical);
        // For a numbered pattern the message must name the first picture, 00001.png, and not the
        // pattern.
        const std::string written =
            std::string(c.file) == "f/%05d.png" ? disk.File("f/00001.png") : file;
        // The whole sentence is compared. The folder named is the disk itself even for the
        // pictures, although their own folder f does not exist there: what stands in the way is
        // the read-only disk.
        EXPECT_EQ(d.messages[0].text, std::string(c.failed) + "文件夹“" + disk.path() +
                                          "”是只读的，无法写入“" + written + "”");
    }
}

// Each row is exported and then probed with ffprobe, so the codec, the size and the frame count
// come from the finished file and not from the dialog. Item 0 of the size box keeps the original
// size.
TEST(OutputDialog, AVideoNameExportsVideoAtTheChosenSize) {
    if (!testing::HaveFfmpeg()) GTEST_SKIP() << "ffmpeg/ffprobe not installed";
    const struct {
        const char* file;
        int size_item;
        const char* codec;
        int width, height;  // the 20 × 9 grid frame is 20 × 54 with its band
    } cases[] = {
        {"v.mp4", 1, "h264", 1280, 720},
        {"v.webm", 0, "vp9", 20, 54},
        {"v.gif", 2, "gif", 1920, 1080},
        {"frames/%05d.png", 3, "png", 3840, 2160},  // typed: the save dialog does not offer it
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        Dialogs d;
        // The name has to be set first: a video name raises the limit of the rate to 60, and with
        // the limit still at 50 the value set below would be cut.
        d.output.LabeledEdit1->setText(QString::fromStdString(d.dir.File(c.file)));
        d.output.ComboBox1->setCurrentIndex(c.size_item);
        d.output.SpinEdit1->setValue(60);
        QTest::mouseClick(d.output.Button2, Qt::LeftButton);
        ASSERT_EQ(d.messages.size(), 1u);
        EXPECT_EQ(d.messages[0].text, "视频文件制作完成");
        EXPECT_EQ(d.output.Gauge1->value(), 100);
        // These shows have no music, so the first stream is the picture.
        const QJsonObject s = testing::ProbeStreams(d.dir.File(c.file)).at(0);
        EXPECT_EQ(s.value("codec_name").toString(), c.codec);
        EXPECT_EQ(s.value("width").toInt(), c.width);
        EXPECT_EQ(s.value("height").toInt(), c.height);
        EXPECT_EQ(s.value("nb_read_frames").toString(), "5");
    }
}

TEST(OutputDialog, CancelEndsAnyExportWithAFileThatPlaysAndSaysSo) {
    if (!testing::HaveFfmpeg()) GTEST_SKIP() << "ffmpeg/ffprobe not installed";
    for (const char* file : {"c.avi", "c.mp4"}) {
        SCOPED_TRACE(file);
        Dialogs d;
        d.output.LabeledEdit1->setText(QString::fromStdString(d.dir.File(file)));
        d.output.show();
        bool enabled_during_export = false;
        // Clicks as the window system gives them: to the window, which passes them on.
        auto click = [&](QPushButton* button) {
            // The window receives the click, so the button's centre has to be converted to the
            // dialog's coordinates.
            QTest::mouseClick(d.output.windowHandle(), Qt::LeftButton, {},
                              button->mapTo(&d.output, button->rect().center()));
        };
        // Runs at the export's first look at the cancel button, after frame 1.
        QTimer::singleShot(0, &d.output, [&] {
            enabled_during_export = d.output.Button4->isEnabled();
            click(d.output.Button3);  // held back: the export runs
            d.output.close();         // held back too
            click(d.output.Button4);
        });
        // This call contains the whole export, and the queued clicks happen inside it. When it
        // returns, the run has been cancelled and reported.
        QTest::mouseClick(d.output.Button2, Qt::LeftButton);
        EXPECT_TRUE(enabled_during_export);
        EXPECT_FALSE(d.output.Button4->isEnabled());
        // Still being visible shows that Exit and close() were dropped, not just put off until the
        // export was over.
        EXPECT_TRUE(d.output.isVisible());
        ASSERT_EQ(d.messages.size(), 1u);
        EXPECT_EQ(d.messages[0].icon, QMessageBox::Information);
        EXPECT_EQ(d.messages[0].text, "已取消制作：已写入的 1 帧保存在文件中");
        // The count is read from the file, so a cancelled export must still have been finished
        // properly for one frame to be found.
        const QJsonObject s = testing::ProbeStreams(d.dir.File(file)).at(0);
        EXPECT_EQ(s.value("nb_read_frames").toString(), "1");
    }
}

TEST(OutputDialog, TheShowsMusicGoesIntoVideosAndIsNamedBySequences) {
    if (!testing::HaveFfmpeg()) GTEST_SKIP() << "ffmpeg/ffprobe not installed";
    struct Case {
        const char* file;
        const char* beside;                 // the music file made beside the show
        // Without a value the music is looked for beside the show. When it holds one, the test
        // sets ShowMusic; only its presence matters, not the string.
        std::optional<std::string> chosen;  // ShowMusic, when set
        bool sound;
        bool note;  // a line after the completion: why the video has no sound
    };
    const Case cases[] = {
        {"v.mp4", "show.wav", std::nullopt, true, false},
        {"v.webm", "show.flac", std::nullopt, true, false},
        {"v.mp4", "show.wav", std::string(), false, false},  // chosen: none
        {"v.mp4", "show.mp3", std::nullopt, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " " + c.beside);
        Dialogs d;
        const std::string music = d.dir.File(c.beside);
        if (std::string(c.beside).ends_with(".mp3"))
            WriteWholeFile(music, std::vector<std::uint8_t>(4000, 0x55));  // no music at all
        else
            ASSERT_EQ(std::system(("ffmpeg -v error -f lavfi -i sine=d=1 " + music).c_str()), 0);
        // The test does not create show.pxg; its path is enough to find the music that lies beside
        // it under the same base name.
        d.output.ShowFile = [&] { return QString::fromStdString(d.dir.File("show.pxg")); };
        // Once set, the callback decides instead of the search beside the show, and its nullopt
        // means no music although show.wav is there.
        if (c.chosen)
            d.output.ShowMusic = [&]() -> std::optional<std::string> { return std::nullopt; };
        const std::string out = d.dir.File(c.file);
        d.output.LabeledEdit1->setText(QString::fromStdString(out));
        QTest::mouseClick(d.output.Button2, Qt::LeftButton);
        ASSERT_EQ(d.messages.size(), 1u);
        const std::string& text = d.messages[0].text;
        // Music that cannot be used does not fail the export: the video is finished and the
        // message gains a line that names the music file.
        if (c.note) {
            EXPECT_TRUE(text.starts_with("视频文件制作完成\n")) << text;
            EXPECT_TRUE(text.ends_with("，视频将没有声音。")) << text;
            EXPECT_NE(text.find(c.beside), std::string::npos) << text;
        } else {
            EXPECT_EQ(text, "视频文件制作完成");
        }
        bool sound = false;
        // The position of the sound stream is not assumed, so all streams are searched.
        for (const QJsonObject& s : testing::ProbeStreams(out))
            sound = sound || s.value("codec_type").toString() == "audio";
        EXPECT_EQ(sound, c.sound);

        // The same pair now writes a sequence. It holds only the name of the music in its mf
        // header, so even the file that could not be decoded is named, while music chosen as none
        // leaves no name.
        d.messages.clear();
        d.output.LabeledEdit1->setText(QString::fromStdString(d.dir.File("s.fseq")));
        QTest::mouseClick(d.output.Button2, Qt::LeftButton);
        std::string media;
        for (const TFseqVariableHeader& v :
             ReadFseqInfo(ReadWholeFile(d.dir.File("s.fseq"))).variable_headers)
            if (v.code == "mf") media = v.Text();
        EXPECT_EQ(media, c.chosen ? "" : c.beside);
    }
}

TEST(OutputDialog, StartWritesAnFseqSequenceOfTheCells) {
    Dialogs d;
    d.range.Edit1->setText("2");
    d.range.Edit2->setText("5");
    // Drawn-frame options have no meaning for a sequence and change nothing.
    d.range.RadioGroup1Item1->setChecked(true);
    d.range.CheckBox1->setChecked(true);
    const std::string path = d.dir.File("out.fseq");
    d.output.LabeledEdit1->setText(QString::fromStdString(path));
    d.output.SpinEdit1->setValue(25);
    d.output.show();
    QTest::mouseClick(d.output.Button2, Qt::LeftButton);
    ASSERT_EQ(d.messages.size(), 1u);
    EXPECT_EQ(d.messages[0].icon, QMessageBox::Information);
    EXPECT_EQ(d.messages[0].title, "信息");
    EXPECT_EQ(d.messages[0].text, kFseqFileDone);
    EXPECT_EQ(d.output.Gauge1->value(), 100);

    std::vector<std::uint8_t> decoded;
    TFseqReadOptions options;
    // The reader hands over the channel data in pieces of its own choosing, so they are joined
    // before being compared.
    options.data = [&](std::span<const std::uint8_t> piece) {
        decoded.insert(decoded.end(), piece.begin(), piece.end());
    };
    const TFseqInfo info = ReadFseqInfo(ReadWholeFile(path), options);
    EXPECT_EQ(info.frame_count, 4u);  // frames 2 … 5
    // 1000 / 25 gives the step of 40 ms, and 2 rows * 3 columns * 3 colours give 18 channels.
    EXPECT_EQ(info.step_ms, 40);
    EXPECT_EQ(info.channels, 18u);
    std::vector<std::uint8_t> expected;
    // The expected bytes run frame by frame, then row by row and column by column, with red, green
    // and blue for each cell. Index 1 is frame 2, the start of the range, and index 4 is frame 5.
    for (int f = 1; f < 5; ++f)
        for (int r = 0; r < 2; ++r)
            for (int c = 0; c < 3; ++c) {
                const TColor color = d.doc.ColorFrames.At(f, r, c);
                expected.insert(expected.end(), {RedOf(color), GreenOf(color), BlueOf(color)});
            }
    EXPECT_EQ(decoded, expected);
    // The box for splitting an AVI is ticked, yet no numbered part may appear beside the sequence.
    EXPECT_FALSE(std::filesystem::exists(d.dir.File("out1.avi")));
}

// An open sequence is read from its file a frame at a time, never held whole: a sequence
// export writes its stored channels again, an AVI draws them through the layout.
TEST(OutputDialog, AnOpenSequenceExportsFrameByFrame) {
    // Two separate ranges of 12 and 18 make up the 30 stored channels, with a gap between them.
    // The blocks start at frames 0, 3 and 5, so the exported range, indexes 1 to 4, begins inside
    // the first block and runs through the second.
    const test::RawFseq raw{.compression = 1,
                            .channels = 30,
                            .frames = 7,
                            .step_ms = 20,
                            .ranges = {{3, 12}, {40, 18}},
                            .headers = {{"sp", "Other"}, {"xy", "kept"}},
                            .block_starts = {0, 3, 5}};
    Dialogs d;
    const std::string show = d.dir.File("in.fseq");
    WriteWholeFile(show, test::WriteRawFseq(raw));
    d.doc.ReadChannelFile(show);
    d.output.Sequence = [&d] { return d.doc.ChannelShow(); };
    // The constructor prepared the range for the five frames of the grid show, so it has to be
    // prepared again for the seven of this one.
    d.range.Prepare(d.doc.FrameCount);
    d.range.Edit1->setText("2");
    d.range.Edit2->setText("5");
    d.output.SpinEdit1->setValue(25);  // a drawn frame's rate: the sequence keeps its step
    d.output.show();

    const std::string path = d.dir.File("out.fseq");
    d.output.LabeledEdit1->setText(QString::fromStdString(path));
    QTest::mouseClick(d.output.Button2, Qt::LeftButton);
    ASSERT_EQ(d.messages.size(), 1u);
    EXPECT_EQ(d.messages[0].text, kFseqFileDone);
    const std::unique_ptr<TFseqSequence> out = TFseqSequence::Open(path);
    const TFseqInfo& info = out->Info();
    EXPECT_EQ(info.frame_count, 4u);  // frames 2 … 5
    // 25 frames a second would give 40 ms; a step of 20 shows that the sequence's own timing was
    // kept.
    EXPECT_EQ(info.step_ms, 20);
    EXPECT_EQ(info.channels, 30u);
    ASSERT_EQ(info.ranges.size(), 2u);
    EXPECT_EQ(info.ranges[1].start, 40u);
    bool kept = false;
    // Of the source's headers the unknown one, xy, has to be carried over unchanged, while sp must
    // not keep the text of the source.
    for (const TFseqVariableHeader& v : info.variable_headers) {
        if (v.code == "xy") kept = v.Text() == "kept";
        if (v.code == "sp") EXPECT_NE(v.Text(), "Other");
    }
    EXPECT_TRUE(kept);
    std::vector<std::uint8_t> frame(30);
    for (std::uint32_t f = 0; f < 4; ++f) {
        // Frame f of the new file is frame f + 1 of the source, as the range starts at frame 2.
        // All 30 stored channels are compared, which also shows that the gap between the ranges
        // did not shift them.
        out->ReadStoredFrame(f, frame);
        for (std::uint32_t k = 0; k < 30; ++k)
            ASSERT_EQ(frame[k], test::RawFseqValue(f + 1, k)) << "frame " << f << " channel " << k;
    }

    // The same range is exported again as AVI. The earlier message is removed so that the single
    // one expected below belongs to this run.
    d.messages.clear();
    const std::string avi = d.dir.File("out.avi");
    d.output.LabeledEdit1->setText(QString::fromStdString(avi));
    QTest::mouseClick(d.output.Button2, Qt::LeftButton);
    ASSERT_EQ(d.messages.size(), 1u);
    EXPECT_EQ(d.messages[0].text, kAviFileDone);
    const testing::AviContents contents = testing::ReadAviFile(avi);
    ASSERT_EQ(contents.frames.size(), 4u);
    // Each frame drawn from its own channels, not the one last shown.
    EXPECT_NE(testing::DecodeFrame(contents, 3), testing::DecodeFrame(contents, 0));
}

TEST(OutputDialog, FseqRefusesASlowRateAndBrowsesForItsKind) {
    Dialogs d;
    d.output.LabeledEdit1->setText(QString::fromStdString(d.dir.File("slow.fseq")));
    d.output.SpinEdit1->setValue(3);  // 333 ms a frame: more than a sequence can say
    QTest::mouseClick(d.output.Button2, Qt::LeftButton);
    ASSERT_EQ(d.messages.size(), 1u);
    EXPECT_EQ(d.messages[0].icon, QMessageBox::Warning);
    EXPECT_EQ(d.messages[0].text, kFseqStepOutOfRange);
    EXPECT_FALSE(std::filesystem::exists(d.dir.File("slow.fseq")));

    // The save dialog opens on the kind already entered, and a typed name gets its extension.
    QString filter, suffix;
    // Notes how the save dialog was prepared when it would open, then answers as if cancelled, so
    // the name field is left alone.
    d.output.RunSaveDialog = [&](QFileDialog& dialog) -> std::optional<QString> {
        filter = dialog.selectedNameFilter();
        suffix = dialog.defaultSuffix();
        return std::nullopt;
    };
    QTest::mouseClick(d.output.Button1, Qt::LeftButton);
    EXPECT_EQ(filter, "FSEQ序列(*.fseq)");
    EXPECT_EQ(suffix, "fseq");
    // After a change of name the next press has to bring the filter and the suffix back to AVI,
    // not keep those of the press before.
    d.output.LabeledEdit1->setText("/tmp/x.avi");
    QTest::mouseClick(d.output.Button1, Qt::LeftButton);
    EXPECT_EQ(filter, "AVI文件(*.avi)");
    EXPECT_EQ(suffix, "avi");
    emit d.output.SaveDialog1->filterSelected("FSEQ序列(*.fseq)");
    EXPECT_EQ(d.output.SaveDialog1->defaultSuffix(), "fseq");
}

// The pair as the main window keeps it: the export command fills the range dialog from the open
// show, OK opens the output dialog, Start exports the show that is open then.
TEST(ExportDialogs, ExportCommandToFinishedFile) {
    Dialogs fixture;  // for its grid show and folder
    // A raw pointer, because the test deletes the window itself at the end, before the pair of
    // dialogs.
    auto* window = new QWidget;
    auto dialogs = std::make_unique<TExportDialogs>(window, fixture.doc, IconPicture());
    TExportAviSelStepRangeDlg* range = dialogs->ExportAviSelStepRangeDlg();
    TForm6* output = dialogs->Form6();
    std::vector<std::string> messages;
    auto sink = [&](QMessageBox::Icon, const QString&, const QString& text) {
        messages.push_back(text.toStdString());
    };
    // The pair does its own wiring here; only the message boxes are replaced, so that none of them
    // waits for a click.
    range->Messages = sink;
    output->Messages = sink;
    range->Edit1->setText("7");  // stale values from an earlier export are replaced
    // Queued before ShowRangeDialog, whose call returns only after OK has been pressed, so the
    // checks and the click have to run inside it. They find the stale 7 replaced by 1, and then
    // choose the range 3 to 5.
    QTimer::singleShot(0, range, [&] {
        EXPECT_EQ(range->Edit1->text(), "1");
        EXPECT_EQ(range->Edit2->text(), "5");
        EXPECT_EQ(range->Label4->text(), "5 帧");
        range->Edit1->setText("3");
        QTest::mouseClick(range->OKBtn, Qt::LeftButton);
    });
    dialogs->ShowRangeDialog();
    EXPECT_TRUE(messages.empty());
    // An assertion, since the rest of the test works in the output dialog that OK should have
    // opened.
    ASSERT_TRUE(output->isVisible());
    output->LabeledEdit1->setText(QString::fromStdString(fixture.dir.File("cmd.avi")));
    QTest::mouseClick(output->Button2, Qt::LeftButton);
    EXPECT_EQ(messages, std::vector<std::string>{kAviFileDone});
    // Frames 3, 4 and 5, so the start typed in the range dialog reached the export.
    EXPECT_EQ(testing::ReadAviFile(fixture.dir.File("cmd.avi")).frames.size(), 3u);
    // The window goes first and takes its dialogs along; the pair then frees nothing twice.
    delete window;
    dialogs.reset();
}

}  // namespace
}  // namespace np
