#include "fetch/PageDownloader.h"

namespace pg {

CPageDownloader::CPageDownloader() = default;

CPageDownloader::~CPageDownloader() {
    if (m_pFile) {
        std::fclose(m_pFile);
        m_pFile = nullptr;
    }
    // The connection always goes before the session.
    if (m_pConnection) {
        m_pConnection->Close();
        m_pConnection.reset();
    }
    if (m_pSession) {
        m_pSession->Close();
        m_pSession.reset();
    }
}

} // namespace pg
