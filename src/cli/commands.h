#pragma once

#include <functional>
#include <string>
#include <vector>

namespace np::cli {

class JsonObject;

// Each command takes the arguments after its name and returns the exit status:
// 0 done, 1 failed (the reason is on standard error), 2 wrong usage.
using Args = std::vector<std::string>;

int RunInfoCommand(const Args& args);
int RunRenderCommand(const Args& args);
int RunDemoCommand(const Args& args);
int RunExportCommand(const Args& args);
int RunPlayCommand(const Args& args);
int RunServeCommand(const Args& args);
int RunListenCommand(const Args& args);
int RunTestCommand(const Args& args);

// info of an FSEQ sequence.
// `more` adds fields of the caller's to the JSON object.
int RunFseqInfoCommand(const std::string& file, bool json,
                       const std::function<void(JsonObject&)>& more = {});

}  // namespace np::cli
