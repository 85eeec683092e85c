// A build without this platform's TLS: every start of TLS is refused, in words.

#include "system/tls_connection.h"

std::unique_ptr<Connection> StartTls(std::unique_ptr<Connection>, const TlsSettings&, Deadline,
                                     const std::atomic<bool>*, std::string* error) {
    *error =
        "this build of the program has no TLS: send over plain RELP (a line's own network "
        "only) or use a build with TLS";
    return nullptr;
}
