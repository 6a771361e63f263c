/*
 * Stands in for the engine's progress surface in tests and records each callback it receives: box
 * refreshes, the text of questions, copies shown, every state of the totals, fetch reports and
 * errors. The public answer fields decide how AskYesNo and AskResume reply, so a test sets them
 * before the run starts. Every recording callback and every getter locks the same mutex, and the
 * getters return copies. A test can therefore read the lists while callbacks are still arriving.
 */
#pragma once
// A progress surface that records what the engine reported, for tests.

#include "display/ProgressSurface.h"

#include <mutex>
#include <string>
#include <vector>

namespace pg::test {

class RecordingSurface : public CProgressSurface {
public:
    // Answers given to the run's questions.
    bool answerResume = true;
    // The answer to every yes/no question other than Resume, as AskYesNo below shows.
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
        // Without answerUpdate the base class chooses the answer; only the Update path records the
        // question's text here.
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
    void TotalsChanged() override {
        // Totals() is read before m_mutex is taken, so the base-class call never runs while this
        // surface's lock is held.
        CRunTotals now = Totals();
        std::lock_guard lock(m_mutex);
        totals.push_back(std::move(now));
    }
    void FetchFinished(const CFetchReport& report) override {
        std::lock_guard lock(m_mutex);
        reports.push_back(report);
    }
    void ErrorReported(std::string_view text) override {
        std::lock_guard lock(m_mutex);
        errors.emplace_back(text);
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
    // Every state of the totals, in the order they were set.
    std::vector<CRunTotals> TotalsSeen() const {
        std::lock_guard lock(m_mutex);
        return totals;
    }
    std::vector<CFetchReport> Reports() const {
        std::lock_guard lock(m_mutex);
        return reports;
    }
    std::vector<std::string> Errors() const {
        std::lock_guard lock(m_mutex);
        return errors;
    }

private:
    // Mutable so that the const getters can lock it; it guards all six lists below.
    mutable std::mutex m_mutex;
    std::vector<int> refreshes;
    std::vector<std::string> questions;
    std::vector<std::string> viewed;
    std::vector<CRunTotals> totals;
    std::vector<CFetchReport> reports;
    std::vector<std::string> errors;
};

} // namespace pg::test
