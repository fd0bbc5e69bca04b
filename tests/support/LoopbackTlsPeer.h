// The loopback HTTP peer over TLS (OpenSSL), with the certificate and key files the test made.
// Link OpenSSL::SSL where this is used.
#pragma once

#include <openssl/ssl.h>

#include "LoopbackHttpPeer.h"

namespace testsupport {

class LoopbackTlsPeer : public LoopbackPeer {
public:
    LoopbackTlsPeer(const QString& certFile, const QString& keyFile) {
        scheme_ = QStringLiteral("https");
        ctx_ = SSL_CTX_new(TLS_server_method());
        SSL_CTX_use_certificate_file(ctx_, certFile.toLocal8Bit().constData(), SSL_FILETYPE_PEM);
        SSL_CTX_use_PrivateKey_file(ctx_, keyFile.toLocal8Bit().constData(), SSL_FILETYPE_PEM);
    }
    ~LoopbackTlsPeer() override {
        stop();
        SSL_CTX_free(ctx_);
    }

protected:
    bool openConnection(int c) override {
        ssl_ = SSL_new(ctx_);
        SSL_set_fd(ssl_, c);
        return SSL_accept(ssl_) > 0;   // a client that refuses the certificate ends here
    }
    ssize_t receive(int, char* buf, size_t n) override { return SSL_read(ssl_, buf, int(n)); }
    void transmit(int, const char* data, size_t n) override { SSL_write(ssl_, data, int(n)); }
    void closeConnection(int) override {
        if (!ssl_)
            return;
        SSL_shutdown(ssl_);
        SSL_free(ssl_);
        ssl_ = nullptr;
    }

private:
    SSL_CTX* ctx_ = nullptr;
    SSL* ssl_ = nullptr;   // the one connection being served
};

}  // namespace testsupport
