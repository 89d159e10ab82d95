// IPP requests against a private cupsd: the request form the server accepts
// whatever LANG holds, status checks, and responses read into records.
#include <gtest/gtest.h>

#include <signal.h>

#include <cstdlib>
#include <string>
#include <utility>

#include "common/cupsd_harness.h"
#include "spooler/cupslib.h"
#include "spooler/ipp_request.h"

namespace {

TEST(ipp_natural_language, ValidTagFromAnyLocaleName) {
    struct row {
        const char* name;
        const char* tag;
    };
    // What follows "." or "@" is dropped, "_" becomes "-" and letters become lower case. Script
    // and numeric region parts stay, as in zh-hant-tw and es-419, but an overlong region is cut
    // off, so de_DEUTSCHLAND leaves "de". Names with no usable language part, null among them,
    // give "en".
    const row rows[] = {
        {"de_DE@euro", "de-de"},
        {"de_DE@EURO", "de-de"},
        {"de_DE.ISO-8859-1", "de-de"},
        {"pt_BR.UTF-8", "pt-br"},
        {"en", "en"},
        {"fr-CA", "fr-ca"},
        {"sr_RS@latin", "sr-rs"},
        {"zh_Hant_TW", "zh-hant-tw"},
        {"es_419", "es-419"},
        {"ast_ES", "ast-es"},
        {"C", "en"},
        {"POSIX", "en"},
        {"", "en"},
        {nullptr, "en"},
        {"C.UTF-8", "en"},
        {"de_DEUTSCHLAND", "de"},
        {"1234", "en"},
        {"e", "en"},
    };
    for (const row& r : rows)
        EXPECT_EQ(ipp_natural_language(r.name), r.tag) << (r.name ? r.name : "(null)");
}

// Each test gets a private server from the base fixture, the client library loaded and an open
// connection in http_. LANG may be changed freely by a test, as TearDown puts it back.
class ipp_request_test : public cupsd_fixture {
  protected:
    void SetUp() override {
        cupsd_fixture::SetUp();
        // A fatal failure in the base SetUp leaves only that function, so it has to be asked for
        // here before the server is used.
        if (HasFatalFailure())
            return;
        // The text is copied because a later setenv() may invalidate the pointer from getenv().
        // The separate flag tells an unset LANG from an empty one.
        saved_lang_ = getenv("LANG") ? getenv("LANG") : "";
        had_lang_ = getenv("LANG") != nullptr;
        // Both of these override LANG when the message language is chosen; with them set, the LANG
        // values of the tests would have no effect.
        unsetenv("LC_ALL");
        unsetenv("LC_MESSAGES");
        ASSERT_EQ(load_libcups(), 0);
        http_ = ipp_connect_server();
        ASSERT_NE(http_, nullptr);
    }
    void TearDown() override {
        // SetUp may have stopped before the connection was made. The connection is closed while
        // the library that provides httpClose() is still loaded.
        if (http_)
            libcups::httpClose(http_);
        // Repeats until the flag is clear, so that loads beyond the one in SetUp are undone as
        // well.
        while (libcups_loaded)
            unload_libcups();
        if (had_lang_)
            setenv("LANG", saved_lang_.c_str(), 1);
        else
            unsetenv("LANG");
        cupsd_fixture::TearDown();
    }

    // Adds a raw queue with lpadmin, printing to the null device.
    void add_queue(const char* name) {
        std::string out;
        // A failed assertion ends this helper but not the calling test, which then goes on without
        // the queue.
        ASSERT_EQ(cupsd->run_client({"lpadmin", "-p", name, "-E", "-v", "file:///dev/null"}, &out),
                  0)
            << out;
    }

    // Asks for the queues over the fixture's connection. Without any queue the response is present
    // but carries "not found", so callers check present() or succeeded() according to what they
    // expect.
    ipp_response get_printers() {
        ipp_request request(CUPS_GET_PRINTERS);
        const char* const wanted[] = {
            "printer-name", "printer-info", "printer-location", "printer-more-info",
            "device-uri",   "printer-type", "printer-state",    "printer-is-accepting-jobs"};
        // The last argument is the number of entries in wanted and has to change with it.
        request.add_strings(IPP_VALUE_KEYWORD, "requested-attributes", wanted, 8);
        return request.send(http_, "/printers/");
    }

    cups_http* http_ = nullptr;
    std::string saved_lang_;
    bool had_lang_ = false;
};

TEST_F(ipp_request_test, ServerAcceptsTheRequestWhateverLangHolds) {
    // With no queues the server answers "not found": the request itself
    // was accepted (a refused charset or language tag gives 0x0400/0x040D).
    struct row {
        const char* lang;
        const char* tag; // what the request carries for it
    };
    const row rows[] = {{"de_DE@euro", "de-de"},
                        {"de_DE.ISO-8859-1", "de-de"},
                        {"C", "en"},
                        {"", "en"},
                        {"POSIX", "en"},
                        {"pt_BR.UTF-8", "pt-br"},
                        {"ja_JP.eucJP", "ja-jp"},
                        {"x", "en"}};
    for (const row& r : rows) {
        setenv("LANG", r.lang, 1);
        // With a null argument the library takes the language from the environment, so LANG has to
        // be set first.
        cups_lang* lang = libcups::cupsLangGet(nullptr);
        ASSERT_NE(lang, nullptr);
        EXPECT_EQ(ipp_natural_language(lang->language), r.tag) << r.lang;
        ipp_response response = get_printers();
        ASSERT_TRUE(response.present()) << r.lang;
        EXPECT_EQ(response.status(), IPP_STATUS_NOT_FOUND)
            << r.lang << ": " << response.error_text();
        EXPECT_FALSE(response.succeeded());
    }
}

TEST_F(ipp_request_test, PrinterGroupsBecomeOneRecordEach) {
    add_queue("alpha");
    add_queue("beta");
    std::string out;
    // Disabling stops the queue and rejecting closes it to new jobs. They are separate states,
    // which is why both are checked below, with alpha as the untouched counterpart.
    cupsd->run_client({"cupsdisable", "beta"}, &out);
    cupsd->run_client({"cupsreject", "beta"}, &out);

    ipp_response response = get_printers();
    ASSERT_TRUE(response.succeeded()) << response.error_text();
    std::vector<ipp_record> printers = response.records(IPP_GROUP_PRINTER);
    // The checks below go by position and rely on alpha coming before beta.
    ASSERT_EQ(printers.size(), 2u);
    const ipp_record& a = printers[0];
    const ipp_record& b = printers[1];
    EXPECT_STREQ(a.text("printer-name", IPP_VALUE_NAME, ""), "alpha");
    EXPECT_STREQ(b.text("printer-name", IPP_VALUE_NAME, ""), "beta");
    EXPECT_STREQ(a.text("device-uri", IPP_VALUE_URI, ""), "file:///dev/null");
    // In IPP, state 3 is idle and 5 is stopped.
    EXPECT_EQ(a.number("printer-state", IPP_VALUE_ENUM, 0), 3);
    EXPECT_EQ(b.number("printer-state", IPP_VALUE_ENUM, 0), 5);
    // The fallback -1 is neither of the two valid answers, so a missing attribute cannot pass as
    // one.
    EXPECT_EQ(a.number("printer-is-accepting-jobs", IPP_VALUE_BOOLEAN, -1), 1);
    EXPECT_EQ(b.number("printer-is-accepting-jobs", IPP_VALUE_BOOLEAN, -1), 0);
    // The local queue has the remote bit 0x2 clear.
    EXPECT_EQ(a.number("printer-type", IPP_VALUE_ENUM, 2) & 0x2, 0);
    // The value tag is part of the lookup.
    EXPECT_EQ(a.find("printer-name", IPP_VALUE_TEXT), nullptr);
    EXPECT_STREQ(a.text("printer-name", IPP_VALUE_TEXT, "none"), "none");
    EXPECT_TRUE(response.records(IPP_GROUP_JOB).empty());
}

TEST_F(ipp_request_test, ErrorStatusIsReportedNotTakenAsSuccess) {
    ipp_request request(IPP_GET_PRINTER_ATTRIBUTES);
    // No such queue exists on the fresh server. The answer is still a complete response, so
    // present() holds while succeeded() does not.
    request.add_printer_uri("missing");
    ipp_response response = request.send(http_, "/");
    ASSERT_TRUE(response.present());
    EXPECT_EQ(response.status(), IPP_STATUS_NOT_FOUND);
    EXPECT_FALSE(response.succeeded());
    EXPECT_STRNE(response.error_text(), "");

    ipp_request bad(CUPS_ADD_PRINTER);
    bad.add_printer_uri("bad");
    bad.add_string(IPP_VALUE_URI, "device-uri", "nosuchscheme:/x");
    ipp_response refused = bad.send(http_, "/admin/");
    ASSERT_TRUE(refused.present());
    // IPP error statuses start at 0x0400; the check accepts any of them, as the exact code for an
    // unknown device scheme is left to the server.
    EXPECT_GE(refused.status(), 0x0400);
    EXPECT_FALSE(refused.succeeded());
}

TEST_F(ipp_request_test, DefaultPrinterIsFoundByNameAndTag) {
    {
        // Before a default is set the name lookup has to give null, which shows that the later
        // match comes from the set request.
        ipp_request request(CUPS_GET_DEFAULT);
        request.add_string(IPP_VALUE_KEYWORD, "requested-attributes", "printer-name");
        ipp_response none = request.send(http_, "/");
        ASSERT_TRUE(none.present());
        EXPECT_EQ(none.find_text("printer-name", IPP_VALUE_NAME), nullptr);
    }
    add_queue("gamma");
    // Changes to the server go to "/admin/", while the queries here use "/".
    ipp_request set(CUPS_SET_DEFAULT);
    set.add_printer_uri("gamma");
    EXPECT_TRUE(set.send(http_, "/admin/").succeeded());

    ipp_request request(CUPS_GET_DEFAULT);
    request.add_string(IPP_VALUE_KEYWORD, "requested-attributes", "printer-name");
    ipp_response response = request.send(http_, "/");
    ASSERT_TRUE(response.succeeded()) << response.error_text();
    ASSERT_NE(response.find_text("printer-name", IPP_VALUE_NAME), nullptr);
    EXPECT_STREQ(response.find_text("printer-name", IPP_VALUE_NAME), "gamma");
}

TEST_F(ipp_request_test, PrinterGroupAttributesAreSetAndDeleted) {
    add_queue("delta");
    // Reads both attributes back as "location|media". "?" stands for a missing printer group and
    // "-" for a missing attribute, so a mismatch shows which of the two was lost.
    auto location = [this]() {
        ipp_request request(IPP_GET_PRINTER_ATTRIBUTES);
        request.add_printer_uri("delta");
        const char* const wanted[] = {"printer-location", "media-default"};
        request.add_strings(IPP_VALUE_KEYWORD, "requested-attributes", wanted, 2);
        ipp_response response = request.send(http_, "/");
        EXPECT_TRUE(response.succeeded()) << response.error_text();
        std::vector<ipp_record> printers = response.records(IPP_GROUP_PRINTER);
        std::string text =
            printers.empty() ? "?" : printers[0].text("printer-location", IPP_VALUE_TEXT, "-");
        text +=
            std::string("|") +
            (printers.empty() ? "?" : printers[0].text("media-default", IPP_VALUE_KEYWORD, "-"));
        return text;
    };
    {
        // For a queue that exists, this operation changes the attributes it carries and leaves the
        // queue in place.
        ipp_request set(CUPS_ADD_PRINTER);
        set.add_printer_uri("delta");
        // The overload with a group puts the attribute into the printer group; a queue's own
        // attributes belong there, not among the operation attributes.
        set.add_string(IPP_GROUP_PRINTER, IPP_VALUE_TEXT, "printer-location", "Room 1");
        set.add_string(IPP_GROUP_PRINTER, IPP_VALUE_KEYWORD, "media-default", "iso_a5_148x210mm");
        ipp_response r = set.send(http_, "/admin/");
        ASSERT_TRUE(r.succeeded()) << r.error_text();
    }
    EXPECT_EQ(location(), "Room 1|iso_a5_148x210mm");
    {
        ipp_request remove(CUPS_ADD_PRINTER);
        remove.add_printer_uri("delta");
        remove.add_delete(IPP_GROUP_PRINTER, "media-default");
        ipp_response r = remove.send(http_, "/admin/");
        ASSERT_TRUE(r.succeeded()) << r.error_text();
    }
    // Checks just that the set value is gone, since the server may report a default of its own in
    // its place.
    EXPECT_EQ(location().find("iso_a5"), std::string::npos);
}

TEST_F(ipp_request_test, PrinterUriNamesExactlyTheQueue) {
    // The server decodes %XX in the path: "a%62" must not reach queue "ab".
    add_queue("ab");
    // 0x62 is "b", so an unescaped "a%62" would reach "ab". That queue exists and would answer
    // with success, which is why the returned name is compared and not just the status.
    for (const char* name : {"a%62", "50%off", "a[1]", "q+r", "s$t&u", "st.1_x-y~"}) {
        add_queue(name);
        ipp_request request(IPP_GET_PRINTER_ATTRIBUTES);
        request.add_printer_uri(name);
        request.add_string(IPP_VALUE_KEYWORD, "requested-attributes", "printer-name");
        ipp_response response = request.send(http_, "/");
        ASSERT_TRUE(response.succeeded()) << name << ": " << response.error_text();
        const char* got = response.find_text("printer-name", IPP_VALUE_NAME);
        EXPECT_STREQ(got ? got : "", name);
    }
}

TEST_F(ipp_request_test, ResponsesMoveWithoutDoubleFree) {
    ipp_response first = get_printers();
    ASSERT_TRUE(first.present());
    int status = first.status();
    // The moved-from object no longer holds a response, so its destructor at the end of the test
    // has nothing left to free.
    ipp_response second(std::move(first));
    EXPECT_FALSE(first.present());
    EXPECT_EQ(second.status(), status);
    ipp_response third;
    third = std::move(second);
    EXPECT_TRUE(third.present());
    third = get_printers(); // the earlier response is freed here
    EXPECT_TRUE(third.present());
}

} // namespace

// The harness itself: the server is the harness's own child and is gone,
// with its socket, after stop; the environment is restored.
TEST(cupsd_harness_test, StartsPrivateServerAndStopsItByPid) {
    const char* before = getenv("CUPS_SERVER");
    // Copied before start() changes the variable, since the pointer from getenv() may not survive
    // that.
    std::string before_value = before ? before : "";
    cupsd_harness server;
    std::string why;
    ASSERT_TRUE(server.start(&why)) << why;
    EXPECT_EQ(std::string(getenv("CUPS_SERVER")), server.socket_path());
    EXPECT_EQ(std::string(getenv("CUPS_SERVERROOT")), server.server_root());
    EXPECT_EQ(std::string(getenv("HOME")), server.home());
    EXPECT_TRUE(server.answers());
    // On Linux a socket address holds 108 bytes of path including the closing null, so 107
    // characters is the limit.
    EXPECT_LT(server.socket_path().size(), 108u);
    // Kept for the check after stop(), when the process has to be gone.
    pid_t pid = server.pid();
    ASSERT_GT(pid, 0);
    // The server uses only its own directories.
    std::string files = read_file(server.server_root() + "/cups-files.conf");
    EXPECT_NE(files.find("RequestRoot " + server.dir() + "/spool"), std::string::npos);

    server.stop();
    EXPECT_FALSE(server.running());
    // Signal 0 delivers nothing and only tests whether the process exists. A child that ended but
    // was not waited for would still be found.
    EXPECT_NE(kill(pid, 0), 0); // reaped and gone
    EXPECT_FALSE(file_exists(server.socket_path()));
    const char* after = getenv("CUPS_SERVER");
    // A variable that was unset before has to be unset again, not left empty.
    EXPECT_EQ(after != nullptr, before != nullptr);
    if (after) {
        EXPECT_EQ(std::string(after), before_value);
    }
}
