#pragma once

#include <filesystem>

namespace sorrelvox::test {

// A throwaway certificate authority and a server certificate it signed for
// 127.0.0.1 and localhost, made with the openssl command-line tool.
struct TestCertificates {
  std::filesystem::path ca_cert;
  std::filesystem::path server_cert;
  std::filesystem::path server_key;
};

// Writes the files into `folder` (which must exist), named after `stem`, so
// one folder can hold several unrelated authorities.
TestCertificates make_test_certificates(const std::filesystem::path& folder,
                                        const std::string& stem = "test");

}  // namespace sorrelvox::test
