// Server aliases, table listing, the type mapping and connection faults.
#include <cstdlib>
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

#include "engine/aliases.h"
#include "engine/error.h"
#include "engine/pg/pg_connection.h"
#include "engine/pg/pq_library.h"
#include "engine/settings_folder.h"
#include "engine/sql/query.h"
#include "engine/table.h"
#include "tests/cli/run_cli.h"
#include "tests/support/pg_server.h"
#include "tests/support/thrown_by.h"
#include "tests/support/test_paths.h"

using namespace tarnel;
using tarnel::test::PgServer;
using tarnel::test::ThrownBy;
using tarnel::test::ScratchDir;

namespace {

class ServerAlias : public ::testing::Test {
protected:
    void SetUp() override { ::setenv("XDG_CONFIG_HOME", config_.path().c_str(), 1); }
    void TearDown() override { ::unsetenv("XDG_CONFIG_HOME"); }
    ScratchDir config_;
};

// How often one file of a folder was opened, from the kernel's notices.
class OpenCounter {
public:
    OpenCounter(const std::string& folder, std::string name) : fd_(inotify_init1(IN_NONBLOCK)), name_(std::move(name))
    {
        inotify_add_watch(fd_, folder.c_str(), IN_OPEN);
    }
    ~OpenCounter() { ::close(fd_); }
    // The opens since the last call.
    int take()
    {
        int opens = 0;
        alignas(inotify_event) char buf[4096];
        for (ssize_t got; (got = ::read(fd_, buf, sizeof buf)) > 0;) {
            for (char* p = buf; p < buf + got;) {
                const auto* e = reinterpret_cast<const inotify_event*>(p);
                if (e->len > 0 && name_ == e->name) ++opens;
                p += sizeof(inotify_event) + e->len;
            }
        }
        return opens;
    }

private:
    int fd_;
    std::string name_;
};

} // namespace

TEST_F(ServerAlias, EachOperationReadsTheAliasesOnce)
{
    pg::Connection admin(PgServer::uri(), "");
    admin.exec("DROP DATABASE IF EXISTS once");
    admin.exec("CREATE DATABASE once");
    pg::Connection(PgServer::uri("once"), "").exec("CREATE TABLE caves (id int PRIMARY KEY, name text)");
    ScratchDir folder;
    AddAlias("ONCE", PgServer::uri("once"));
    AddAlias("FOLDER", folder.path());
    OpenCounter reads(SuiteSettingsFolder(SuiteFolderName), "Aliases.ini");

    Table caves;
    caves.setDatabaseName("ONCE");
    caves.setTableName("caves");
    caves.open();
    EXPECT_EQ(caves.recordCount(), 0);   // the count's own connection reads nothing
    EXPECT_EQ(reads.take(), 1) << "open";
    EXPECT_EQ(QueryResult::Run("ONCE", "SELECT a.id FROM caves a, caves b")->recordCount(), 0);
    EXPECT_EQ(reads.take(), 1) << "query";

    for (const char* database : {"ONCE", "FOLDER"}) {
        Table made;
        made.setDatabaseName(database);
        made.setTableName("made.dbf");
        made.addFieldDef("NAME", ftString, 10);
        made.createTable();
        EXPECT_EQ(reads.take(), 1) << "create on " << database;
        made.open();
        made.close();
        EXPECT_EQ(reads.take(), 1) << "open on " << database;
        made.deleteTable();
        EXPECT_EQ(reads.take(), 1) << "delete on " << database;
    }
}

TEST_F(ServerAlias, AddedByTheCliListsTheTablesOnTheSearchPath)
{
    pg::Connection admin(PgServer::uri(), "");
    admin.exec("DROP DATABASE IF EXISTS club");
    admin.exec("CREATE DATABASE club");
    {
        pg::Connection club(PgServer::uri("club"), "");
        club.exec("CREATE TABLE \"Features\" (id serial PRIMARY KEY, name varchar(20))");
        club.exec("CREATE TABLE caves (id int)");
        club.exec("CREATE SCHEMA hidden");
        club.exec("CREATE TABLE hidden.secret (id int)");
    }

    std::string uri = PgServer::uri("club");
    test::Outcome o = test::RunCli({"alias", "add", "CLUB", uri}, config_.path());
    ASSERT_EQ(o.status, 0) << o.err;
    // The cli ran with this process's environment: the same settings folder.
    std::string stored;
    ASSERT_TRUE(LookupAlias("club", stored));
    EXPECT_EQ(stored, uri);
    EXPECT_TRUE(IsServerAlias("CLUB"));
    EXPECT_EQ(AliasTableNames("CLUB"), (std::vector<std::string> {"caves", "Features"}));

    // A password in the address is refused and nothing is stored.
    o = test::RunCli({"alias", "add", "LEAK", "postgresql://ann:secret@localhost/club"}, config_.path());
    EXPECT_EQ(o.status, 1);
    EXPECT_NE(o.err.find("do not store passwords"), std::string::npos) << o.err;
    EXPECT_FALSE(LookupAlias("LEAK", stored));
    EXPECT_NE(ThrownBy([] { AddAlias("LEAK", "postgresql:///club?password=secret"); }), "");
    EXPECT_FALSE(LookupAlias("LEAK", stored));
}

TEST_F(ServerAlias, AnUnreachableServerNamesTheAliasAndTheServersMessage)
{
    ScratchDir nowhere;
    AddAlias("GONE", "postgresql:///club?host=" + nowhere.path() + "&connect_timeout=2");
    std::string message = ThrownBy([] { AliasTableNames("GONE"); });
    EXPECT_EQ(message.rfind("Cannot connect to the alias GONE: ", 0), 0u) << message;
    EXPECT_NE(message.find(nowhere.path()), std::string::npos) << message;   // libpq names the socket

    AddAlias("NODB", PgServer::uri("no_such_db"));
    message = ThrownBy([] { AliasTableNames("NODB"); });
    EXPECT_NE(message.find("no_such_db"), std::string::npos) << message;
}

TEST(ClientLibrary, AMissingClientLibraryIsAnErrorNamingIt)
{
    std::string message = ThrownBy([] { pg::LoadPqLibrary("libpq-not-here.so.5"); });
    EXPECT_NE(message.find("libpq-not-here.so.5 could not be loaded"), std::string::npos) << message;
    // A library without the functions we call is refused by name too.
    message = ThrownBy([] { pg::LoadPqLibrary("libm.so.6"); });
    EXPECT_NE(message.find("libm.so.6 has no function PQ"), std::string::npos) << message;
}

TEST(ServerTypes, EveryEngineTypeSurvivesTheTripThroughTheServer)
{
    struct Case {
        TFieldType type;
        int size, decimals;
        TFieldType back;
    };
    const Case cases[] = {
        {ftString, 40, 0, ftString},     {ftFixedChar, 3, 0, ftString}, {ftMemo, 0, 0, ftMemo},
        {ftSmallint, 0, 0, ftSmallint},  {ftInteger, 0, 0, ftInteger},  {ftLargeint, 0, 0, ftLargeint},
        {ftWord, 0, 0, ftInteger},       {ftAutoInc, 0, 0, ftAutoInc},  {ftBCD, 12, 3, ftBCD},
        {ftCurrency, 0, 0, ftBCD},       {ftFloat, 0, 0, ftFloat},      {ftBoolean, 0, 0, ftBoolean},
        {ftDate, 0, 0, ftDate},          {ftTime, 0, 0, ftTime},        {ftDateTime, 0, 0, ftDateTime},
        {ftBlob, 0, 0, ftBlob},          {ftGraphic, 0, 0, ftBlob},
    };
    pg::Connection c(PgServer::uri(), "");
    std::string create = "CREATE TABLE types_trip (";
    int n = 0;
    for (const Case& k : cases) {
        FieldDef f;
        f.name = "f" + std::to_string(n++);
        f.type = k.type;
        f.size = k.size;
        f.decimals = k.decimals;
        create += (n > 1 ? ", " : "") + c.quote(f.name) + " " + pg::ServerTypeOfField(f);
    }
    c.exec(create + ", extra json, serial_id bigserial)");
    std::vector<int> key;
    std::vector<pg::ServerColumn> columns = pg::ServerTableColumns(c, "types_trip", key);
    ASSERT_EQ(columns.size(), std::size(cases) + 2);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(columns[i].serverType);
        EXPECT_EQ(columns[i].field.type, cases[i].back);
        EXPECT_FALSE(columns[i].readOnly);
        if (cases[i].type == ftString || cases[i].type == ftFixedChar || cases[i].type == ftBCD) {
            EXPECT_EQ(columns[i].field.size, cases[i].size);
            EXPECT_EQ(columns[i].field.decimals, cases[i].decimals);
        }
    }
    EXPECT_TRUE(columns[std::size(cases)].readOnly);                         // json: text, read-only
    EXPECT_EQ(columns[std::size(cases)].field.type, ftMemo);
    EXPECT_EQ(columns[std::size(cases) + 1].field.type, ftAutoInc);          // bigserial
    EXPECT_TRUE(key.empty());

    FieldDef odd;
    odd.name = "cursor";
    odd.type = ftCursor;
    EXPECT_NE(ThrownBy([&] { pg::ServerTypeOfField(odd); }).find("cursor"), std::string::npos);
}
