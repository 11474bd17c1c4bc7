// clang-format off
#include <windows.h>
#include <wincrypt.h>
// clang-format on

#include <stdexcept>
#include <string>
#include <vector>

#include "support/common/child_process.h"
#include "support/stt/trusted_ca.h"

namespace sorrelvox::test {

void trust_test_ca(const std::filesystem::path& ca_pem) {
  const std::string pem = read_text(ca_pem);
  DWORD size = 0;
  // With a null buffer this call decodes nothing: it checks the PEM text and reports in size how
  // many bytes the certificate needs.
  if (pem.empty() ||
      !CryptStringToBinaryA(pem.data(), static_cast<DWORD>(pem.size()), CRYPT_STRING_BASE64HEADER,
                            nullptr, &size, nullptr, nullptr)) {
    throw std::runtime_error("not a PEM certificate: " + ca_pem.string());
  }
  std::vector<BYTE> der(size);
  // size goes in as the buffer's capacity and comes back as the number of bytes written, which is
  // the length passed to the store below.
  CryptStringToBinaryA(pem.data(), static_cast<DWORD>(pem.size()), CRYPT_STRING_BASE64HEADER,
                       der.data(), &size, nullptr, nullptr);
  HCERTSTORE store =
      CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_LOCAL_MACHINE, L"Root");
  if (store == nullptr) throw std::runtime_error("cannot open the machine's Root store");
  const BOOL added = CertAddEncodedCertificateToStore(store, X509_ASN_ENCODING, der.data(), size,
                                                      CERT_STORE_ADD_REPLACE_EXISTING, nullptr);
  CertCloseStore(store, 0);
  if (!added) throw std::runtime_error("cannot add the test CA to the Root store");
}

}  // namespace sorrelvox::test
