// tests/support/test_ca.h - throwaway certificate authorities for the HTTPS tests.
// Each call makes a fresh self-signed root and server certificates signed by it, as PEM
// files in a directory the caller owns; nothing is added to the machine's trust store.
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"

struct TestCa {
  std::string ca_cert_path;      // the root, PEM
  std::string server_cert_path;  // for IP 127.0.0.1 and DNS localhost, PEM
  std::string server_key_path;
  std::string wrong_name_cert_path;  // valid chain, but only for DNS wrong-name.invalid
  std::string wrong_name_key_path;
  /// Laid out like /etc/ssl/certs (bundle file plus hashed link) trusting this root alone.
  std::string trust_dir;
};

/// Creates the root named `common_name` and its certificates under `dir`/`slug`/.
Result<TestCa> CreateTestCa(const std::string& dir, std::string_view slug, std::string_view common_name);
