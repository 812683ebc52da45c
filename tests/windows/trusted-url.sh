#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The URL looker's https test under Wine where the test authority is trusted:
# in a Wine prefix of its own (the suite's own prefix must go on refusing
# that authority), the authority added to the machine's root store, as a
# school's administrator would import it; then the test's trustedCertificates.
#
# usage: trusted-url.sh WINE_RUN PREFIX VERSION DLL_DIRS ADDROOT_EXE TEST_EXE CA_PEM
set -euo pipefail

wine_run=$1
prefix=$2
version=$3
dll_dirs=$4
addroot=$5
test_exe=$6
ca=$7

der=$(dirname "$prefix")/test-authority.der
openssl x509 -in "$ca" -outform DER -out "$der"
p=$(realpath -m "$der")
"$wine_run" "$prefix" "$version" "$dll_dirs" "$addroot" "Z:${p//\//\\}"
KAVREL_TEST_CA_TRUSTED=1 exec "$wine_run" "$prefix" "$version" "$dll_dirs" "$test_exe" trustedCertificates
