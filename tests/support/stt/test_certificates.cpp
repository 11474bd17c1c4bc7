/*
 * Builds a small certificate chain on disk with three openssl runs: a self-signed CA, a key and
 * signing request for the server, and the server certificate signed by that CA. Each run reads
 * files the earlier ones left, so their order is fixed, and all of them share one log path.
 */
#include "support/stt/test_certificates.h"

#include <chrono>
#include <fstream>
#include <string>

#include "support/common/child_process.h"

namespace sorrelvox::test {
namespace {

// Bounds each openssl run separately, not the three together.
constexpr std::chrono::seconds OPENSSL_TIMEOUT{30};

}  // namespace

TestCertificates make_test_certificates(const std::filesystem::path& folder,
                                        const std::string& stem) {
  const auto file = [&](const std::string& suffix) { return (folder / (stem + suffix)).string(); };
  const std::filesystem::path log = file("-openssl.log");
  // With the stem "test" these are test-ca.pem, test-server.pem and test-server.key. The CA's key
  // is written beside them but not returned.
  TestCertificates out{file("-ca.pem"), file("-server.pem"), file("-server.key")};

  // The -nodes option leaves the key unencrypted, so openssl does not stop to ask for a
  // passphrase.
  run_program({"openssl",
               "req",
               "-x509",
               "-newkey",
               "ec",
               "-pkeyopt",
               "ec_paramgen_curve:prime256v1",
               "-nodes",
               "-keyout",
               file("-ca.key"),
               "-out",
               out.ca_cert.string(),
               "-days",
               "2",
               "-subj",
               "/CN=Sorrelvox throwaway test CA",
               "-addext",
               "basicConstraints=critical,CA:TRUE",
               "-addext",
               "keyUsage=critical,keyCertSign,cRLSign"},
              log, OPENSSL_TIMEOUT);
  run_program({"openssl", "req", "-new", "-newkey", "ec", "-pkeyopt",
               "ec_paramgen_curve:prime256v1", "-nodes", "-keyout", out.server_key.string(), "-out",
               file("-server.csr"), "-subj", "/CN=127.0.0.1"},
              log, OPENSSL_TIMEOUT);
  {
    // The inner scope closes the stream, which flushes the extensions to disk before the next
    // openssl run reads them.
    std::ofstream ext(file("-server.ext"));
    ext << "subjectAltName=IP:127.0.0.1,DNS:localhost\n"
           "basicConstraints=critical,CA:FALSE\n"
           "keyUsage=critical,digitalSignature\n"
           "extendedKeyUsage=serverAuth\n";
  }
  run_program({"openssl", "x509", "-req", "-in", file("-server.csr"), "-CA", out.ca_cert.string(),
               "-CAkey", file("-ca.key"), "-CAcreateserial", "-days", "2", "-out",
               out.server_cert.string(), "-extfile", file("-server.ext")},
              log, OPENSSL_TIMEOUT);
  return out;
}

}  // namespace sorrelvox::test
