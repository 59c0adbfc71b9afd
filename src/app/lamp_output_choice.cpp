/*
 * Turns the user's choice into a list of outputs ready to open, and carries it to and from the
 * settings. Load and Save mirror each other key by key, so a key changed in one must change in the
 * other. Load replaces unknown words by defaults but judges nothing further; Outputs does the
 * checking and raises on a choice that cannot be used.
 */
#include "app/lamp_output_choice.h"

#include <QSettings>
#include <algorithm>

#include "output/outputs_config.h"

namespace np {

// Returns at least one output or raises; the list is never empty, so callers need no check for
// that.
std::vector<TOutputSettings> TLampOutputChoice::Outputs() const {
    if (use_file) {
        if (file.isEmpty()) throw OutputsConfigError(Msg::NoOutputsFileChosen);
        // Host names are left unresolved, so no call from the window waits for a lookup.
        std::vector<TOutputSettings> outputs =
            ReadOutputsConfig(file.toStdString(), {.resolve_hosts = false});
        if (outputs.empty()) throw OutputsConfigError(Msg::AllOutputsDisabled);
        return outputs;
    }
    CheckOutputSettings(single,
                        Error(Msg::OutputOfProtocol, {std::string(ProtocolName(single.protocol))}),
                        {.resolve_hosts = false});
    return {single};
}

TLampOutputChoice TLampOutputChoice::Load(QSettings& settings) {
    TLampOutputChoice c;
    settings.beginGroup(QStringLiteral("lamps"));
    c.enabled = settings.value(QStringLiteral("enabled"), false).toBool();
    c.use_file = settings.value(QStringLiteral("use_file"), false).toBool();
    c.file = settings.value(QStringLiteral("file")).toString();
    TOutputSettings& s = c.single;
    s.protocol =
        ParseProtocol(settings.value(QStringLiteral("protocol"), "e131").toString().toStdString())
            .value_or(TLampProtocol::E131);
    s.host = settings.value(QStringLiteral("host"), QString::fromStdString(s.host))
                 .toString()
                 .toStdString();
    // The word counts only for E1.31; with another protocol it stays an ordinary host name. The
    // protocol must therefore be read first.
    s.multicast = s.protocol == TLampProtocol::E131 && s.host == "multicast";
    if (s.multicast) s.host.clear();
    s.port = std::uint16_t(settings.value(QStringLiteral("port"), 0).toUInt());
    // The default too depends on the protocol read above: 0 for Art-Net, otherwise 1.
    s.universe =
        settings.value(QStringLiteral("universe"), s.protocol == TLampProtocol::ArtNet ? 0 : 1)
            .toInt();
    s.map.order =
        ParseColorOrder(settings.value(QStringLiteral("order"), "RGB").toString().toStdString())
            .value_or(TColorOrder::RGB);
    // A hand-edited 150 is taken as 100, and −5 as 0.
    s.map.brightness =
        std::clamp(settings.value(QStringLiteral("brightness"), 100).toInt(), 0, 100);
    settings.endGroup();
    return c;
}

void TLampOutputChoice::Save(QSettings& settings) const {
    settings.beginGroup(QStringLiteral("lamps"));
    settings.setValue(QStringLiteral("enabled"), enabled);
    settings.setValue(QStringLiteral("use_file"), use_file);
    settings.setValue(QStringLiteral("file"), file);
    settings.setValue(QStringLiteral("protocol"),
                      QString::fromLatin1(ProtocolName(single.protocol).data()));
    // A multicast output has an empty host, so the word is written in its place for Load to
    // recognise.
    settings.setValue(QStringLiteral("host"), single.multicast
                                                  ? QStringLiteral("multicast")
                                                  : QString::fromStdString(single.host));
    settings.setValue(QStringLiteral("port"), single.port);
    settings.setValue(QStringLiteral("universe"), single.universe);
    // The length is given, so exactly three letters are taken and no terminator is needed.
    settings.setValue(QStringLiteral("order"),
                      QString::fromLatin1(ColorOrderName(single.map.order).data(), 3));
    settings.setValue(QStringLiteral("brightness"), single.map.brightness);
    settings.endGroup();
    settings.sync();
}

std::unique_ptr<QSettings> PlayerSettings() {
    return std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope,
                                       QStringLiteral("neonplay"), QStringLiteral("player"));
}

}  // namespace np
