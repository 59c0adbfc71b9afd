/*
 * Turns the output options into lamp outputs in two steps over the same OptionParser.
 * CheckOutputOptions looks at nothing but the options and answers with the first mistake it finds;
 * ReadCommandOutputs then reads the outputs file or builds the single quick output. The check has
 * to come first, because the second step dereferences optionals that are sure to hold a value only
 * after it. ReportOutputFailures belongs after the run and prints what the outputs' counters kept.
 */
#include "cli/command_outputs.h"

#include <iostream>

#include "core/color_order.h"
#include "output/outputs_config.h"

namespace np::cli {
namespace {

constexpr const char* kQuickOptions[] = {"--ddp", "--e131", "--artnet"};

}  // namespace

std::optional<std::string> CheckOutputOptions(OptionParser& options, const std::string& command,
                                              bool own_look) {
    const std::optional<int> brightness = options.IntValue("--brightness");
    // Called for its error alone: a malformed number is remembered in the parser, and the ok()
    // test below sees it for --universe as for --brightness.
    options.IntValue("--universe");
    if (!options.ok()) return options.error();
    int chosen = options.Value("--outputs") ? 1 : 0;
    // An option counts once however often it is given: --ddp A --ddp B makes 1 and passes, while
    // --outputs with --ddp makes 2 and is refused.
    for (const char* quick : kQuickOptions) chosen += options.Value(quick) ? 1 : 0;
    if (chosen == 0)
        return command +
               " needs an output: --outputs FILE.json, --ddp HOST, --e131 HOST or --artnet HOST";
    if (chosen > 1) return command + " takes one of --outputs, --ddp, --e131 and --artnet";
    if (brightness && (*brightness < 0 || *brightness > 100)) return "--brightness is 0 to 100";
    const std::optional<std::string> order = options.Value("--order");
    if (order && !ParseColorOrder(*order)) return "--order is RGB, RBG, GRB, GBR, BRG or BGR";
    if (!options.Value("--outputs")) return std::nullopt;
    // With own_look the order and the brightness pass beside an outputs file; the test after this
    // one still refuses --universe.
    if (!own_look && (order || brightness || options.Value("--universe")))
        return "--order, --brightness and --universe go with a quick output; the outputs file "
               "sets them per output";
    if (options.Value("--universe"))
        return "--universe goes with a quick output; the outputs file sets it per output";
    return std::nullopt;
}

TCommandOutputs ReadCommandOutputs(OptionParser& options) {
    TCommandOutputs read;
    read.resolver = std::make_shared<THostResolver>();
    const TOutputsConfigOptions lookups{.resolver = read.resolver.get(),
                                        .unanswered = &read.unanswered};
    if (const auto file = options.Value("--outputs")) {
        read.outputs = ReadOutputsConfig(*file, lookups);
        for (std::string& host : read.unanswered) host = *file + ": " + host;
    } else {
        TLampProtocol protocol = TLampProtocol::Ddp;
        std::string target;
        // --ddp is the case left over, and dereferencing it relies on the check having found
        // exactly one of the options.
        if (const auto v = options.Value("--e131"))
            protocol = TLampProtocol::E131, target = *v;
        else if (const auto a = options.Value("--artnet"))
            protocol = TLampProtocol::ArtNet, target = *a;
        else
            target = *options.Value("--ddp");
        TOutputSettings s = ParseQuickOutput(protocol, target);
        if (const auto order = options.Value("--order")) s.map.order = *ParseColorOrder(*order);
        s.map.brightness = options.IntValue("--brightness").value_or(100);
        if (const auto universe = options.IntValue("--universe")) s.universe = *universe;
        CheckOutputSettings(s, Error(Msg::OutputOfProtocol, {std::string(ProtocolName(protocol))}),
                            lookups);
        read.outputs.push_back(s);
    }
    if (read.outputs.empty()) throw OutputsConfigError(Msg::AllOutputsDisabled);
    return read;
}

void ReportOutputFailures(const std::vector<TOutputStatus>& outputs) {
    for (const TOutputStatus& o : outputs) {
        // The two tests are independent, so one output can print both lines.
        if (o.counters.last_failure)
            std::cerr << "neonplay-cli: last error: " << o.counters.LastError(Language::English)
                      << "\n";
        if (o.counters.lookup_failure)
            std::cerr << "neonplay-cli: " << o.description
                      << " sent nothing: " << o.counters.LookupError(Language::English) << "\n";
    }
}

}  // namespace np::cli
