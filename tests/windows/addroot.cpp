// SPDX-License-Identifier: MIT
// Adds a certificate (a DER file) to the machine's trusted root store, as an
// administrator importing a school's own authority would: for the URL
// looker's https test under Wine, in a prefix of that test's own.
//
// usage: addroot.exe CERTIFICATE.der
#include <windows.h>
#include <wincrypt.h>

#include <cstdio>
#include <vector>

int wmain(int argc, wchar_t **argv)
{
    if (argc != 2) {
        std::fputs("usage: addroot.exe CERTIFICATE.der\n", stderr);
        return 2;
    }
    FILE *file = _wfopen(argv[1], L"rb");
    if (!file) {
        std::fputs("addroot: cannot open the certificate\n", stderr);
        return 1;
    }
    std::vector<BYTE> der;
    BYTE buffer[4096];
    size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0)
        der.insert(der.end(), buffer, buffer + got);
    std::fclose(file);

    HCERTSTORE store = CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_LOCAL_MACHINE, L"ROOT");
    if (!store) {
        std::fprintf(stderr, "addroot: cannot open the machine's root store (%lu)\n", GetLastError());
        return 1;
    }
    const BOOL added = CertAddEncodedCertificateToStore(store, X509_ASN_ENCODING, der.data(),
                                                        static_cast<DWORD>(der.size()),
                                                        CERT_STORE_ADD_REPLACE_EXISTING, nullptr);
    const DWORD error = GetLastError();
    CertCloseStore(store, 0);
    if (!added) {
        std::fprintf(stderr, "addroot: the certificate was not added (%lu)\n", error);
        return 1;
    }
    return 0;
}
