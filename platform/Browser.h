#pragma once
// PLACEHOLDER: replaced by the i20-browser branch's header at the merge.
#include "platform/Event.h"
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>
namespace pg {
struct CBrowserOptions {
    std::string program;
    int tabs = 5;
    std::int64_t memoryCapBytes = 0;
    int width = 1280, height = 900;
};
struct CPausedRequest {
    std::string id, url, method, resourceType;
    bool mainDocument = false;
    std::vector<std::pair<std::string, std::string>> headers;
};
enum class ETabEvent { RequestPaused, Loaded, Navigated, Crashed, Timeout };
class CBrowserTab {
public:
    bool Navigate(const std::string& url);
    ETabEvent Next(std::chrono::milliseconds timeout, CPausedRequest& request);
    bool Fulfill(const std::string& id, int status,
                 const std::vector<std::pair<std::string, std::string>>& headers,
                 std::string_view body);
    bool Fail(const std::string& id, const char* reason = "BlockedByClient");
    std::optional<std::string> Evaluate(const std::string& expression,
                                        std::chrono::milliseconds timeout = std::chrono::seconds(10));
    bool Crashed() const;
};
class CBrowser {
public:
    explicit CBrowser(CBrowserOptions options);
    ~CBrowser();
    bool Start(std::string& error);
    class CLease {
    public:
        CBrowserTab* operator->();
        explicit operator bool() const;
    };
    CLease Acquire(const CEvent* cancel, const CEvent* stop, std::string& error);
    void Kill();
    void Restart();
    std::int64_t Memory() const;
    std::int64_t PeakMemory() const;
    int Restarts() const;
};
} // namespace pg
