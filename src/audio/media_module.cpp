#include "audio/media_module.h"

#include <dlfcn.h>

#include <filesystem>
#include <optional>
#include <system_error>

#include "audio/audio_decoder.h"
#include "audio/audio_player.h"
#include "core/errors.h"
#include "export/video_encoder.h"

// Defined where the module's parts are linked into the program itself (the tests do).
extern "C" const np::TMediaModule* neonplay_media_module() __attribute__((weak));

namespace np {
namespace {

constexpr const char* kModuleFile = "libneonplay-media.so";
constexpr const char* kEntryName = "neonplay_media_module";

struct LoadedModule {
    const TMediaModule* module = nullptr;
    std::string path;
    std::optional<Msg> failure;
    std::string reason;
};

LoadedModule Load() {
    LoadedModule loaded;
    if (neonplay_media_module) {
        loaded.module = neonplay_media_module();
        return loaded;
    }
    loaded.path = MediaModulePath();
    // Bound now, so that a module missing a symbol fails here with its name, not mid-export.
    void* handle = dlopen(loaded.path.c_str(), RTLD_NOW | RTLD_LOCAL);
    const char* why = handle ? nullptr : dlerror();
    using Entry = const TMediaModule* (*)();
    auto entry = handle ? reinterpret_cast<Entry>(dlsym(handle, kEntryName)) : nullptr;
    if (handle && !entry) why = dlerror();
    if (!entry) {
        loaded.failure = Msg::MediaModuleMissing;
        loaded.reason = why ? why : "no entry point";
        // dlerror names the file first; the message names it already.
        if (loaded.reason.starts_with(loaded.path + ": "))
            loaded.reason.erase(0, loaded.path.size() + 2);
        return loaded;
    }
    const TMediaModule* module = entry();
    if (!module || module->interface != TMediaModule::kInterface ||
        module->size != sizeof(TMediaModule)) {
        loaded.failure = Msg::MediaModuleMismatch;
        return loaded;
    }
    loaded.module = module;
    return loaded;
}

}  // namespace

std::string MediaModulePath() {
    std::error_code error;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    const std::filesystem::path bin = error ? std::filesystem::path(".") : program.parent_path();
    return (bin.parent_path() / "lib" / "neonplay" / kModuleFile).string();
}

const TMediaModule& MediaModule() {
    // Loaded once and kept for the life of the process, as are the objects it makes.
    static const LoadedModule loaded = Load();
    if (loaded.failure == Msg::MediaModuleMissing)
        throw Error(Msg::MediaModuleMissing, {loaded.path, loaded.reason});
    if (loaded.failure) throw Error(*loaded.failure, {loaded.path});
    return *loaded.module;
}

std::unique_ptr<TAudioDecoder> TAudioDecoder::Open(const std::string& path, TAudioFormat out) {
    return MediaModule().open_audio_decoder(path, out);
}

TAudioPlayer::TAudioPlayer(const std::string& device)
    : e_(MediaModule().open_audio_player(device)) {}

TVideoEncoder::TVideoEncoder(const TVideoSettings& settings)
    : impl_(MediaModule().open_video_encoder(settings)) {}

TVideoEncoder::~TVideoEncoder() {
    if (impl_) impl_->Abandon();
}

}  // namespace np
