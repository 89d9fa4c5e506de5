#pragma once

// The User-Agent text every HTTP request carries: which kind of program sent
// it, in which version, on which platform, and whom to contact about it.

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

namespace zev::user_agent {

// An operating-system version. Text: "major.minor", then ".patch" when the
// patch is not 0.
struct OsVersion {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
    std::string text() const;
    friend bool operator==(const OsVersion&, const OsVersion&) = default;
};

// The kind of program sending.
struct Sender {
    struct Ios {
        OsVersion version;
    };
    struct Android {
        std::string release;
    };
    struct MacOs {
        OsVersion version;
    };
    struct Windows {
        OsVersion version;
    };
    struct OtherSystem {
        std::string name;
    };
    struct Desktop {
        std::variant<MacOs, Windows, OtherSystem> system;
        std::string architecture;
    };
    struct Backend {};
    struct Console {};
    struct CommandLine {};
    std::variant<Ios, Android, Desktop, Backend, Console, CommandLine> kind;
};

// Where to reach the makers about a sender; in every User-Agent's comment.
inline constexpr std::string_view user_agent_contact_url = "https://zev.app";
inline constexpr std::string_view user_agent_contact_email = "support@zev.app";

// True when `text` is an HTTP token: non-empty, every byte a token character.
bool is_http_token(std::string_view text);

class UserAgent {
public:
    // "{product}/{version} ({comment})", or "{product} ({comment})" when the
    // version is not a token. Texts that are not tokens are left out whole.
    static UserAgent make(const Sender& sender, std::string_view version);
    const std::string& text() const { return text_; }

private:
    explicit UserAgent(std::string text) : text_(std::move(text)) {}
    std::string text_;
};

}  // namespace zev::user_agent
