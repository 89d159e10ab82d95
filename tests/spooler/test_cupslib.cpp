// The run-time binding of the CUPS client library: reduced mode without the
// library or with an incomplete one, and nothing reachable after unloading.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "common/test_env.h"
#include "spooler/cupslib.h"
#include "spooler/ipp_request.h"

namespace {

// True when the process has a file of this name mapped.
bool library_mapped(const char* name) {
    return read_file("/proc/self/maps").find(name) != std::string::npos;
}

class cupslib_test : public gj_root_fixture {
  protected:
    void TearDown() override {
        while (libcups_loaded)
            unload_libcups();
        gj_root_fixture::TearDown();
    }

    // Every wrapper answers 0 or null without reaching any library.
    void expect_reduced_mode() {
        EXPECT_EQ(libcups_loaded, 0);
        EXPECT_EQ(libcups::ippNew(), nullptr);
        EXPECT_EQ(libcups::cupsServer(), nullptr);
        EXPECT_EQ(libcups::ippPort(), 0);
        EXPECT_EQ(libcups::cupsEncryption(), 0);
        EXPECT_EQ(libcups::httpConnectEncrypt("localhost", 631, 0), nullptr);
        EXPECT_EQ(libcups::cupsLangGet(nullptr), nullptr);
        EXPECT_EQ(libcups::cupsGetPPD("q"), nullptr);
        cups_dest* dests = reinterpret_cast<cups_dest*>(this);
        EXPECT_EQ(libcups::cupsGetDests(&dests), 0);
        EXPECT_EQ(dests, nullptr);
        cups_option* options = nullptr;
        EXPECT_EQ(libcups::cupsParseOptions("a=b", 0, &options), 0);
        EXPECT_EQ(options, nullptr);
        libcups::cupsFreeOptions(1, options); // must not touch the null array
        libcups::httpClose(nullptr);
        EXPECT_EQ(ipp_connect_server(), nullptr);

        ipp_request request(CUPS_GET_PRINTERS);
        EXPECT_FALSE(request.valid());
        request.add_printer_uri("q"); // ignored, no crash
        ipp_response response = request.send(nullptr, "/");
        EXPECT_FALSE(response.present());
        EXPECT_FALSE(response.succeeded());
        EXPECT_EQ(response.status(), -1);
        EXPECT_TRUE(response.records(IPP_GROUP_PRINTER).empty());
        EXPECT_EQ(response.find_text("printer-name", IPP_VALUE_NAME), nullptr);
    }
};

TEST_F(cupslib_test, MissingLibraryGivesReducedModeWithMessage) {
    const char* names[] = {"libgj-no-such-cups.so.9", "/nonexistent/libcups.so.2"};
    EXPECT_EQ(load_libcups_from(names, 2), 1);
    EXPECT_NE(log_text().find("could not open cups library"), std::string::npos);
    expect_reduced_mode();
    unload_libcups(); // nothing open: harmless
    EXPECT_EQ(libcups_loaded, 0);
}

TEST_F(cupslib_test, LibraryWithoutTheFunctionsGivesReducedModeSilently) {
    // The C library opens but has none of the CUPS functions.
    const char* names[] = {"libc.so.6"};
    EXPECT_EQ(load_libcups_from(names, 1), 1);
    EXPECT_EQ(log_text().find("could not open cups library"), std::string::npos);
    expect_reduced_mode();
}

TEST_F(cupslib_test, FirstNameThatOpensIsBound) {
    const char* names[] = {"libgj-no-such-cups.so.9", "libcups.so.2"};
    ASSERT_EQ(load_libcups_from(names, 2), 0);
    EXPECT_EQ(libcups_loaded, 1);
    EXPECT_TRUE(library_mapped("libcups.so"));
    cups_ipp* ipp = libcups::ippNew();
    ASSERT_NE(ipp, nullptr);
    libcups::ippDelete(ipp);
}

TEST_F(cupslib_test, UnloadClearsEveryFunction) {
    ASSERT_EQ(load_libcups(), 0);
    ASSERT_EQ(libcups_loaded, 1);
    EXPECT_NE(libcups::cupsServer(), nullptr);
    unload_libcups();
    expect_reduced_mode();

    // A second opening binds again.
    ASSERT_EQ(load_libcups(), 0);
    EXPECT_NE(libcups::cupsServer(), nullptr);
}

TEST_F(cupslib_test, EachLoadTakesTheServerFromTheEnvironment) {
    const char* old = getenv("CUPS_SERVER");
    std::string saved = old ? old : "";
    setenv("CUPS_SERVER", "/tmp/gj-first.sock", 1);
    ASSERT_EQ(load_libcups(), 0);
    EXPECT_STREQ(libcups::cupsServer(), "/tmp/gj-first.sock");
    unload_libcups();
    setenv("CUPS_SERVER", "/tmp/gj-second.sock", 1);
    ASSERT_EQ(load_libcups(), 0);
    EXPECT_STREQ(libcups::cupsServer(), "/tmp/gj-second.sock");
    unload_libcups();
    if (old)
        setenv("CUPS_SERVER", saved.c_str(), 1);
    else
        unsetenv("CUPS_SERVER");
}

TEST_F(cupslib_test, LoadsAreCountedAndTheLastUnloadClears) {
    ASSERT_EQ(load_libcups(), 0);
    ASSERT_EQ(load_libcups(), 0);
    unload_libcups();
    EXPECT_EQ(libcups_loaded, 1);
    EXPECT_NE(libcups::cupsServer(), nullptr);
    unload_libcups();
    expect_reduced_mode();
}

} // namespace
