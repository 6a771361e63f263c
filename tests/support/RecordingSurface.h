#pragma once
// A progress surface that records what the engine reported, for tests.

#include "job/ProgressSurface.h"

#include <mutex>
#include <string>
#include <vector>

namespace pg::test {

class RecordingSurface : public CProgressSurface {
public:
    // Answers given to the run's questions.
    bool answerResume = true;
    bool answerView = false;
    // The resume question answered "Update" (over answerResume).
    bool answerUpdate = false;

    void BoxChanged(int boxId) override {
        std::lock_guard lock(m_mutex);
        refreshes.push_back(boxId);
    }
    void RowChanged(int) override {}
    bool AskYesNo(EQuestion question, const std::string& text) override {
        std::lock_guard lock(m_mutex);
        questions.push_back(text);
        return question == EQuestion::Resume ? answerResume : answerView;
    }
    EResumeAnswer AskResume(const std::string& text) override {
        if (!answerUpdate)
            return CProgressSurface::AskResume(text);
        std::lock_guard lock(m_mutex);
        questions.push_back(text);
        return EResumeAnswer::Update;
    }
    void ViewCopy(const std::string& path, bool isPage) override {
        std::lock_guard lock(m_mutex);
        viewed.push_back((isPage ? "page:" : "folder:") + path);
    }

    std::vector<int> Refreshes() const {
        std::lock_guard lock(m_mutex);
        return refreshes;
    }
    std::vector<std::string> Questions() const {
        std::lock_guard lock(m_mutex);
        return questions;
    }
    std::vector<std::string> Viewed() const {
        std::lock_guard lock(m_mutex);
        return viewed;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<int> refreshes;
    std::vector<std::string> questions;
    std::vector<std::string> viewed;
};

} // namespace pg::test
