#pragma once

#include <filesystem>

namespace sorrelvox::test {

// Windows only: puts the throwaway CA (a PEM file) into the machine's Root
// store with CertAddEncodedCertificateToStore, so that WinHTTP, which trusts
// the system store alone, accepts the stand-in. Tests run in a Wine prefix
// made for the run, so nothing outlives it. Throws std::runtime_error.
void trust_test_ca(const std::filesystem::path& ca_pem);

}  // namespace sorrelvox::test
