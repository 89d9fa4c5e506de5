#include "desktop/src/update/install.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>

#include "desktop/src/update/minisign.hpp"
#include "desktop/src/update/unpack.hpp"
#include "desktop/src/update/update.hpp"

namespace zev::update {
namespace {

// The bundle verifies against the key, and its signature's trusted comment
// vouches for this release: an old bundle, validly signed, offered under a
// newer version or another file's name is refused.
bool signed_as_released(std::string_view pubkey, const Release& release, std::string_view current_version,
                        const Bundle& bundle) {
    // What the signature vouches for is checked before the bundle is read.
    auto told = minisign_trusted_comment(pubkey, release.signature);
    auto told_release = told ? read_trusted_comment(*told) : std::nullopt;
    if (!told_release || !vouches_for(*told_release, release, current_version)) return false;
    std::uint64_t offset = 0;
    const auto read = [&](std::span<std::uint8_t> into) -> std::optional<std::size_t> {
        auto got = bundle.read_at(offset, std::span<char>(reinterpret_cast<char*>(into.data()), into.size()));
        if (got) offset += *got;
        return got;
    };
    auto comment = minisign_signed_comment(pubkey, release.signature, read);
    if (!comment) return false;
    auto vouched = read_trusted_comment(*comment);
    return vouched && vouches_for(*vouched, release, current_version);
}

}  // namespace

Installed install(Updates& updates, UpdateHost& host, std::string_view current_version, InstallGate& gate,
                  Installer& installer, const Emit& emit, const Now& now) {
    auto release = updates.found();
    if (!release) return {InstallRefusal::nothing_to_install};

    std::shared_ptr<const Bundle> bundle = updates.downloaded(release->version);
    if (!bundle) {
        std::uint64_t counter = 0;
        std::optional<std::chrono::steady_clock::time_point> last;
        auto on_chunk = [&](std::uint64_t length, std::optional<std::uint64_t> total) {
            counter += length;
            auto at = now();
            if (last && at - *last < std::chrono::milliseconds(100)) return;
            last = at;
            if (emit) emit(wire::UpdateProgress{.step = to_wire({UpdateStep::Downloading{counter, total}})});
        };
        auto file = Bundle::make();
        if (!file || !host.download(release->url, release->size, *file, on_chunk) ||
            !signed_as_released(updates.pubkey(), *release, current_version, *file))
            return {InstallRefusal::could_not_download};
        bundle = std::move(file);
    }

    gate.settle();
    auto holds = gate.hold();
    if (!holds) {
        updates.keep_downloaded(std::pair{release->version, std::move(bundle)});
        return {InstallRefusal::a_scan_is_running};
    }
    updates.keep_downloaded(std::nullopt);
    if (emit) emit(wire::UpdateProgress{.step = to_wire({UpdateStep::Installing{}})});
    if (!installer.install(*bundle)) {
        holds->reset();
        return {InstallRefusal::could_not_install};
    }
    updates.keep(std::nullopt);
    // The new program is in place: a restart that cannot start it gives the
    // machine back and says so.
    if (!installer.restart()) {
        holds->reset();
        return {InstallRefusal::could_not_install};
    }
    updates.hold_until_exit(std::move(*holds));
    return {};
}

bool ProgramInstaller::install(const Bundle& bundle) {
    const auto dir = program_.parent_path();
    const auto name = program_.filename().string();
    std::string pattern = (dir / ".zev-update-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) return false;
    const std::filesystem::path temporary(pattern);
    // One rename puts the new program in place: the old one stays whole until
    // then, and nothing between them is ever visible under the program's name.
    // A sync that fails, before the rename or after it, is a failed install.
    const bool ok = unpack_over(bundle, name, program_, temporary / name);
    std::error_code ignored;
    std::filesystem::remove_all(temporary, ignored);
    return ok;
}

bool ProgramInstaller::restart() {
    // The start may be run after this call, by whoever keeps it.
    auto failed = std::make_shared<int>(0);
    const auto start = [exec = exec_, program = program_, arguments = arguments_, failed] {
        *failed = exec->replace(program, arguments);
    };
    if (way_out_) return way_out_(start);
    start();
    return *failed == 0;
}

namespace {

class SystemExec final : public Exec {
public:
    int replace(const std::filesystem::path& program, const std::vector<std::string>& arguments) override {
        std::vector<std::string> texts = arguments;
        std::vector<char*> argv;
        for (auto& a : texts) argv.push_back(a.data());
        argv.push_back(nullptr);
        ::execv(program.c_str(), argv.data());
        return errno != 0 ? errno : ENOEXEC;
    }
};

}  // namespace

std::shared_ptr<Exec> system_exec() { return std::make_shared<SystemExec>(); }

}  // namespace zev::update
