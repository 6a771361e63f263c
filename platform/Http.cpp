// Placeholder until the libcurl client lands.
#include "platform/Http.h"

namespace pg {
struct CHttpFile::Impl {};
CHttpSession::CHttpSession() = default;
CHttpSession::~CHttpSession() = default;
std::unique_ptr<CHttpConnection> CHttpSession::GetHttpConnection(const std::string& scheme,
                                                                 const std::string& server,
                                                                 int port) {
    return std::make_unique<CHttpConnection>(scheme, server, port);
}
void CHttpSession::Close() {}
CHttpConnection::CHttpConnection(std::string scheme, std::string server, int port)
    : m_strScheme(std::move(scheme)), m_strServer(std::move(server)), m_nPort(port) {}
CHttpConnection::~CHttpConnection() = default;
std::unique_ptr<CHttpFile> CHttpConnection::OpenRequest(const std::string&) {
    return std::make_unique<CHttpFile>(std::make_unique<CHttpFile::Impl>());
}
void CHttpConnection::Close() {}
CHttpFile::CHttpFile(std::unique_ptr<Impl> impl) : m_pImpl(std::move(impl)) {}
CHttpFile::~CHttpFile() = default;
void CHttpFile::SetAbandon(std::function<bool()>) {}
void CHttpFile::SendRequest() { throw CHttpException("not built yet"); }
int CHttpFile::QueryInfoStatusCode() const { return 0; }
std::int64_t CHttpFile::QueryContentLength() const { return 0; }
std::string CHttpFile::QueryContentType() const { return {}; }
int CHttpFile::Read(char*, int) { throw CHttpException("not built yet"); }
void CHttpFile::Close() {}
void SetHttpTimeouts(const CHttpTimeouts&) {}
} // namespace pg
