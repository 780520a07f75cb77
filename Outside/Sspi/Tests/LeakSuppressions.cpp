// The NTLM mechanism of gss-ntlmssp keeps a table of its own for the life of the process once
// the GSS-API library has loaded it; the one leak report these tests suppress.
extern "C" __attribute__((visibility("default"))) const char* __lsan_default_suppressions() {
    return "leak:gssntlmssp.so\n";
}
