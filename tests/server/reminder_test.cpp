// Reminders through the real binary: the routes and their refusals, Done recording the
// entry and moving the reminder in one transaction, a vehicle taking its reminders with it,
// the backup carrying them, and the calendar feed.
#include <gtest/gtest.h>

#include <ctime>
#include <regex>
#include <string>
#include <vector>

#include "server/http_client.h"
#include "server/server_process.h"

namespace e2e {
namespace {

// The raw JSON text of the first member `key` of `body` whose value is a scalar.
std::string Member(const std::string& body, const std::string& key) {
  // The quoted alternative keeps its quotes, so "ok" comes back as "\"ok\"" and a JSON null as
  // plain null, and the two can't be confused. The other alternative runs to the next comma, brace
  // or bracket: {"total":4} gives 4. An escaped quote inside a text ends the match early, and of a
  // key that occurs twice only the first value is seen.
  std::smatch m;
  const std::regex pattern("\"" + key + "\":(\"[^\"]*\"|[^,}\\]]*)");
  // An absent key gives a text that equals no scalar the tests expect, so a comparison fails with
  // a readable value instead of an empty one.
  if (!std::regex_search(body, m, pattern)) return "<missing>";
  return m[1];
}

// "YYYY-MM-DD HH:MM:SS" of `days` days ago, in UTC.
std::string DaysAgo(int days) {
  // UTC has no clock changes, so subtracting 86400 s per day keeps the time of day and moves the
  // date by exactly `days`.
  const std::time_t when = std::time(nullptr) - static_cast<std::time_t>(days) * 86400;
  std::tm utc{};
  gmtime_r(&when, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &utc);
  return text;
}

// Each test gets its own server on an empty directory, so ids are predictable: the vehicle is 1,
// the two entries of SetUp are 1 and 2, the next entry is 3, and a test's reminders count from 1.
// Log totals in the tests therefore start at 2.
class ReminderTest : public ServerTest {
 protected:
  // The vehicle "Golf" (id 1) at 40000 km, driven 50 km a day over the last 40 days.
  void SetUp() override {
    // The server must be up before the calls below, which go to its port.
    ServerTest::SetUp();
    // The vehicle starts at 38000 km; the second entry below raises its reading to 40000.
    ASSERT_EQ(
        Call("POST", "/api/vehicles", R"({"name":"Golf","fuel_id":1,"current_odometer":"38000"})")
            .status,
        201);
    // Older entry first: 38000 km 40 days ago and 40000 km now make 2000 km in 40 days, the 50 km
    // a day that the predictions rest on.
    for (const auto& [ago, odometer] : {std::pair{40, "38000"}, std::pair{0, "40000"}}) {
      const std::string entry = R"({"vehicle_id":"1","log_type":"tankung","odometer":")" +
                                std::string(odometer) + R"(","datetime":")" + DaysAgo(ago) + "\"}";
      ASSERT_EQ(Call("POST", "/api/logs", entry).status, 201);
    }
  }

  // Creates a reminder of the vehicle from the members `members` and gives its reply.
  Response Add(const std::string& members) {
    // `members` follows a comma, so it must hold at least one member and no outer braces. The id
    // goes as a text here; the routes take it as a number as well.
    return Call("POST", "/api/reminders", R"({"vehicle_id":"1",)" + members + "}");
  }
};

// Follows one reminder through create, read, replace and delete. Numbers are sent both as texts
// and as JSON numbers, and come back as numbers either way.
TEST_F(ReminderTest, OilChangeByDistanceIsPredictedFromThePace) {
  Response created = Add(R"("title":"Oil change","due_odometer":"55000","repeat_km":15000)");
  ASSERT_EQ(created.status, 201) << created.body;
  EXPECT_EQ(created.Header("Content-Type"), "application/json");
  EXPECT_EQ(Member(created.body, "id"), "1");
  EXPECT_EQ(Member(created.body, "log_type"), "\"wartung\"");
  // Neither margin is reached: 55000 - 40000 leaves 15000 km against soon_km 1000, and about 300
  // days against soon_days 30.
  EXPECT_EQ(Member(created.body, "status"), "\"ok\"");
  EXPECT_EQ(Member(created.body, "pace_km_per_day"), "50");
  EXPECT_EQ(Member(created.body, "current_odometer"), "40000");
  // Neither margin was sent, so 30 days and 1000 km are the defaults.
  EXPECT_EQ(Member(created.body, "soon_days"), "30");
  EXPECT_EQ(Member(created.body, "soon_km"), "1000");
  EXPECT_EQ(Member(created.body, "repeat_months"), "null");
  // 15000 km at 50 km a day: 300 days from today.
  EXPECT_TRUE(std::regex_match(Member(created.body, "predicted_date"),
                               std::regex("\"20[0-9]{2}-[01][0-9]-[0-3][0-9]\"")))
      << created.body;

  // Reading the reminder must give the very text that creating it answered, so the two replies are
  // compared whole.
  Response got = Call("GET", "/api/reminders/1");
  EXPECT_EQ(got.status, 200);
  EXPECT_EQ(got.body, created.body);

  // PUT replaces the whole reminder instead of merging: due_odometer and repeat_km are left out
  // here and must become null below. The title also loses its surrounding blanks.
  Response replaced =
      Call("PUT", "/api/reminders/1",
           R"({"vehicle_id":1,"title":"  TÜV  ","due_date":"2020-05-01","soon_days":"10"})");
  ASSERT_EQ(replaced.status, 200) << replaced.body;
  EXPECT_EQ(Member(replaced.body, "title"), "\"TÜV\"");
  EXPECT_EQ(Member(replaced.body, "due_odometer"), "null");
  EXPECT_EQ(Member(replaced.body, "repeat_km"), "null");
  EXPECT_EQ(Member(replaced.body, "status"), "\"overdue\"");
  // With only a due date, the prediction is that date itself, even when it has passed.
  EXPECT_EQ(Member(replaced.body, "predicted_date"), "\"2020-05-01\"");

  Response removed = Call("DELETE", "/api/reminders/1");
  EXPECT_EQ(removed.status, 200);
  EXPECT_EQ(removed.body, "{\"success\":true}\n");
  EXPECT_EQ(Call("GET", "/api/reminders/1").status, 404);
}

// The four reminders get ids 1 to 4 in the order they are added, and that order differs from the
// expected listing, so a listing by id would fail.
TEST_F(ReminderTest, ListingFiltersOrdersAndPages) {
  ASSERT_EQ(Add(R"("title":"later","due_date":"2099-01-01")").status, 201);  // ok
  ASSERT_EQ(Add(R"("title":"past","due_date":"2020-01-01")").status, 201);   // overdue
  // 500 km are left, inside the default margin of 1000, and at 50 km a day that is 10 days, which
  // puts it between the past date and 2099.
  ASSERT_EQ(Add(R"("title":"near","due_odometer":40500)").status, 201);      // soon
  ASSERT_EQ(Add(R"("title":"done","due_date":"2020-01-01")").status, 201);   // closed
  // Without a repeat, Done closes the reminder. It also adds a log entry, which this test doesn't
  // look at.
  ASSERT_EQ(Call("POST", "/api/reminders/4/done", "{}").status, 201);

  Response all = Call("GET", "/api/reminders");
  ASSERT_EQ(all.status, 200);
  EXPECT_EQ(Member(all.body, "total"), "4");
  // Open ones by the day they fall due, then the closed one.
  const std::regex titles("\"title\":\"([a-z]+)\"");
  // Collects the titles in the order they stand in the reply, which is the order of the listing.
  std::vector<std::string> order;
  for (auto it = std::sregex_iterator(all.body.begin(), all.body.end(), titles);
       it != std::sregex_iterator(); ++it) {
    order.push_back((*it)[1]);
  }
  // "done" has the same due date as "past" yet comes last, since being closed counts before the
  // date.
  EXPECT_EQ(order, (std::vector<std::string>{"past", "near", "later", "done"}));

  // `total` is compared with the count of all matches, not of the returned page, and `first_title`
  // shows where the page starts.
  struct Filter {
    std::string query;
    std::string total;
    std::string first_title;
  };
  // The last case skips "past" and "near" and returns only "later", while the total stays 4. A
  // vehicle that doesn't exist gives an empty list with status 200, unlike the calendar feed,
  // which answers 404. The overdue filter leaves out "done" although its date has passed.
  for (const Filter& f : std::vector<Filter>{{"status=open", "3", "past"},
                                             {"status=soon", "1", "near"},
                                             {"status=done", "1", "done"},
                                             {"status=overdue&vehicle_id=1", "1", "past"},
                                             {"vehicle_id=2", "0", "<missing>"},
                                             {"limit=1&offset=2", "4", "later"}}) {
    Response page = Call("GET", "/api/reminders?" + f.query);
    EXPECT_EQ(page.status, 200) << f.query;
    EXPECT_EQ(Member(page.body, "total"), f.total) << f.query;
    std::smatch m;
    std::string first = "<missing>";
    // An empty page has no title and keeps "<missing>", as the vehicle_id=2 case expects.
    if (std::regex_search(page.body, m, titles)) first = m[1];
    EXPECT_EQ(first, f.first_title) << f.query;
  }
}

TEST_F(ReminderTest, RefusalsNameTheMemberOrTheMissingRecord) {
  // Reminder 1 must exist, so that the PUT and Done cases on it get past the lookup and fail on
  // their bodies.
  ASSERT_EQ(Add(R"("title":"Oil","due_odometer":"55000")").status, 201);
  struct Refusal {
    std::string method, target, body;
    int status;
    std::string error;
  };
  const std::string valid = R"({"vehicle_id":"1","title":"x","due_date":"2027-01-01"})";
  // Builds a body that is valid apart from the given member. For due_odometer the key then stands
  // twice, "1" and after it "12,5", and the expected refusal needs the second one to be looked at.
  auto with = [](const std::string& members) {
    return R"({"vehicle_id":"1","title":"x","due_odometer":"1",)" + members + "}";
  };
  // The cases also fix limits and precedence. "[1]" parses but isn't an object, and is refused
  // like broken JSON. A blank title counts as missing and is reported before the missing due date.
  // 2027 is no leap year, so 02-29 is no date. 121 months is one above the longest repeat, as 120
  // is accepted further down. A vehicle_id of "one" is malformed and gives 400, while -1 is a
  // number that names no vehicle and gives 404.
  const std::vector<Refusal> refusals = {
      {"POST", "/api/reminders", "[1]", 400, "invalid JSON body"},
      {"POST", "/api/reminders", R"({"vehicle_id":"1","title":"  "})", 400, "title is required"},
      {"POST", "/api/reminders", R"({"title":"x","due_date":"2027-01-01"})", 400,
       "vehicle_id is required"},
      {"POST", "/api/reminders", R"({"vehicle_id":"1","title":"x"})", 400,
       "due_date or due_odometer is required"},
      {"POST", "/api/reminders", R"({"vehicle_id":"1","title":5,"due_odometer":1})", 400,
       "invalid title"},
      {"POST", "/api/reminders", R"({"vehicle_id":"one","title":"x","due_odometer":1})", 400,
       "invalid vehicle_id"},
      {"POST", "/api/reminders", with(R"("due_date":"2027-02-29")"), 400, "invalid due_date"},
      {"POST", "/api/reminders", with(R"("due_odometer":"12,5")"), 400, "invalid due_odometer"},
      {"POST", "/api/reminders", with(R"("repeat_months":0)"), 400, "invalid repeat_months"},
      {"POST", "/api/reminders", with(R"("repeat_months":"121")"), 400, "invalid repeat_months"},
      {"POST", "/api/reminders", with(R"("repeat_months":1.5)"), 400, "invalid repeat_months"},
      {"POST", "/api/reminders", with(R"("repeat_km":"0")"), 400, "invalid repeat_km"},
      {"POST", "/api/reminders", with(R"("soon_days":true)"), 400, "invalid soon_days"},
      {"POST", "/api/reminders", with(R"("soon_km":-1)"), 400, "invalid soon_km"},
      {"POST", "/api/reminders", with(R"("log_type":["wartung"])"), 400, "invalid log_type"},
      {"POST", "/api/reminders", with(R"("note":{})"), 400, "invalid note"},
      {"POST", "/api/reminders", R"({"vehicle_id":"9","title":"x","due_odometer":1})", 404,
       "vehicle not found"},
      {"POST", "/api/reminders", R"({"vehicle_id":-1,"title":"x","due_odometer":1})", 404,
       "vehicle not found"},
      {"GET", "/api/reminders/9", "", 404, "reminder not found"},
      {"GET", "/api/reminders/x", "", 400, "invalid reminder ID"},
      {"PUT", "/api/reminders/9", valid, 404, "reminder not found"},
      {"PUT", "/api/reminders/1", R"({"vehicle_id":"9","title":"x","due_odometer":1})", 404,
       "vehicle not found"},
      {"PUT", "/api/reminders/1", R"({"vehicle_id":"1","title":"x"})", 400,
       "due_date or due_odometer is required"},
      {"DELETE", "/api/reminders/9", "", 404, "reminder not found"},
      {"POST", "/api/reminders/9/done", "{}", 404, "reminder not found"},
      {"POST", "/api/reminders/1/done", "nope", 400, "invalid JSON body"},
      {"POST", "/api/reminders/1/done", R"({"odometer":"2e12"})", 400, "invalid odometer"},
      {"GET", "/api/reminders.ics?vehicle_id=9", "", 404, "vehicle not found"},
  };
  // The whole body is compared, closing newline included. The request is printed with each
  // failure, because many cases share method and target.
  for (const Refusal& r : refusals) {
    Response reply = Call(r.method, r.target, r.body);
    EXPECT_EQ(reply.status, r.status) << r.method << " " << r.target << " " << r.body;
    EXPECT_EQ(reply.body, "{\"error\":\"" + r.error + "\"}\n")
        << r.method << " " << r.target << " " << r.body;
  }
  // None of them stored or changed anything.
  EXPECT_EQ(Member(Call("GET", "/api/reminders").body, "total"), "1");
  // The two are the entries of SetUp, so the refused Done calls added none.
  EXPECT_EQ(Member(Call("GET", "/api/logs").body, "total"), "2");
}

// Repeats count from when and where the work was done, not from the old due values, so the entry's
// date and reading are chosen to differ from both.
TEST_F(ReminderTest, DoneRecordsTheEntryAndMovesTheReminderOn) {
  // Due by date and by distance, with a repeat for each, so that one Done has to move both.
  ASSERT_EQ(Add(R"("title":"Inspektion","due_date":"2026-03-01","due_odometer":"55000",)"
                R"("repeat_months":"12","repeat_km":"15000","log_type":"wartung")")
                .status,
            201);
  Response done = Call("POST", "/api/reminders/1/done",
                       R"({"datetime":"2026-01-31 09:00:00","odometer":"54800","cost":"189.5"})");
  ASSERT_EQ(done.status, 201) << done.body;
  // The entry as POST /api/logs answers it, with the reminder's kind and title.
  EXPECT_NE(done.body.find(R"("log":{"id":3,"vehicle_id":1,"log_type":"wartung","odometer":54800,)"
                           R"("datetime":"2026-01-31 09:00:00","cost":189.5,"quantity":0,)"
                           R"("note":"Inspektion")"),
            std::string::npos)
      << done.body;
  // Twelve months after the entry's 2026-01-31; counting from the old due date would give
  // 2027-03-01.
  EXPECT_EQ(Member(done.body, "due_date"), "\"2027-01-31\"");
  // 54800 + 15000 = 69800; counting from the old 55000 would give 70000.
  EXPECT_EQ(Member(done.body, "due_odometer"), "69800");
  // Entries 1 and 2 come from SetUp, so the one Done records is 3.
  EXPECT_EQ(Member(done.body, "last_log_id"), "3");
  // A repeating reminder stays open after Done.
  EXPECT_EQ(Member(done.body, "closed_at"), "null");
  EXPECT_EQ(Member(done.body, "current_odometer"), "54800");
  // The entry raised the vehicle's reading like any other.
  EXPECT_EQ(Member(Call("GET", "/api/vehicles/1").body, "current_odometer"), "54800");
  EXPECT_EQ(Member(Call("GET", "/api/logs/3").body, "log_type"), "\"wartung\"");
}

TEST_F(ReminderTest, DoneWithoutRepeatClosesAndKeepsTheReminder) {
  // No repeat_months and no repeat_km: there is nothing to move the reminder to, so Done has to
  // close it.
  ASSERT_EQ(Add(R"("title":"Reifen","due_date":"2026-10-01")").status, 201);
  Response done =
      Call("POST", "/api/reminders/1/done", R"({"log_type":"reparatur","note":"Winter"})");
  ASSERT_EQ(done.status, 201) << done.body;
  // The entry and the reminder in the reply both have a log_type, and Member would give just the
  // first, so the text is searched. The kind and note sent with Done take the place of the
  // reminder's own kind and title.
  EXPECT_NE(done.body.find(R"("log_type":"reparatur")"), std::string::npos) << done.body;
  EXPECT_NE(done.body.find(R"("note":"Winter")"), std::string::npos) << done.body;
  EXPECT_EQ(Member(done.body, "status"), "\"done\"");
  EXPECT_EQ(Member(done.body, "predicted_date"), "null");
  // The closing time is taken when the call arrives, so only its form is checked; [0-9:]{8} stands
  // for HH:MM:SS.
  EXPECT_TRUE(std::regex_match(Member(done.body, "closed_at"),
                               std::regex("\"[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9:]{8}\"")))
      << done.body;
  // Closing keeps the due date, and only the prediction becomes null.
  EXPECT_EQ(Member(done.body, "due_date"), "\"2026-10-01\"");

  Response again = Call("POST", "/api/reminders/1/done", "{}");
  EXPECT_EQ(again.status, 409);
  EXPECT_EQ(again.body, "{\"error\":\"reminder is closed\"}\n");
  // Two entries of SetUp and one of the first Done: the refused second Done recorded nothing.
  EXPECT_EQ(Member(Call("GET", "/api/logs").body, "total"), "3");

  // A replacement opens it again.
  Response reopened = Call("PUT", "/api/reminders/1",
                           R"({"vehicle_id":"1","title":"Reifen","due_date":"2027-10-01"})");
  EXPECT_EQ(Member(reopened.body, "closed_at"), "null");
  EXPECT_EQ(Member(reopened.body, "status"), "\"ok\"");
}

TEST_F(ReminderTest, DoneWhoseEntryFailsLeavesEverythingAsItWas) {
  ASSERT_EQ(Add(R"("title":"Oil","due_odometer":"55000","repeat_km":"15000")").status, 201);
  // The full replies are kept, so that a change to any field they show is noticed, not only to the
  // due values.
  const std::string before = Call("GET", "/api/reminders/1").body;
  const std::string logs_before = Call("GET", "/api/logs").body;
  // A fuel that does not exist fails the entry inside the transaction, after the checks.
  Response failed = Call("POST", "/api/reminders/1/done", R"({"odometer":"60000","fuel_id":"77"})");
  EXPECT_EQ(failed.status, 500);
  EXPECT_EQ(Call("GET", "/api/reminders/1").body, before);
  EXPECT_EQ(Call("GET", "/api/logs").body, logs_before);
  // The entry's 60000 km would have raised the reading from 40000, so this shows that the
  // vehicle's update was undone as well.
  EXPECT_EQ(Member(Call("GET", "/api/vehicles/1").body, "current_odometer"), "40000");
}

TEST_F(ReminderTest, RemovingTheVehicleRemovesItsReminders) {
  ASSERT_EQ(Add(R"("title":"Oil","due_odometer":"55000")").status, 201);
  // The vehicle still has the two entries of SetUp, and the query asks for them to go with it.
  ASSERT_EQ(Call("DELETE", "/api/vehicles/1?with_entries=true").status, 200);
  // Looked up by id and counted in the listing, since a reminder could be gone from one and still
  // show in the other.
  EXPECT_EQ(Call("GET", "/api/reminders/1").status, 404);
  EXPECT_EQ(Member(Call("GET", "/api/reminders").body, "total"), "0");
}

TEST_F(ReminderTest, BackupCarriesRemindersIntoAFreshStore) {
  // Quotes, an umlaut and a margin other than the default have to survive the trip through the
  // backup's JSON.
  ASSERT_EQ(Add(R"("title":"Oil \"5W-30\"","due_odometer":"55000","repeat_km":"15000",)"
                R"("note":"Öl","soon_days":"7")")
                .status,
            201);
  ASSERT_EQ(Add(R"("title":"TÜV","due_date":"2026-05-01")").status, 201);
  // One reminder is closed, so the backup has to carry that state and the entry Done recorded, not
  // just open reminders.
  ASSERT_EQ(Call("POST", "/api/reminders/2/done", "{}").status, 201);
  const std::string listed = Call("GET", "/api/reminders").body;
  Response backup = Call("GET", "/api/backup");
  ASSERT_EQ(backup.status, 200);
  EXPECT_NE(backup.body.find(R"("reminders":[{"id":1,"vehicle_id":1,"title":"Oil \"5W-30\"")"),
            std::string::npos)
      << backup.body;

  // A second server beside the fixture's, in its own directory. `server` is declared after `fresh`
  // and so destroyed first: the process is gone before its directory is removed.
  TempDir fresh;
  MakeFrontend(fresh);
  const int port = FreePort();
  ServerProcess server(fresh.path(), std::to_string(port));
  ASSERT_TRUE(server.WaitListening(port)) << server.Stderr();
  // Inside the fixture a plain Call is the member that talks to the first server; the qualified
  // one takes the port of the second.
  Response restored = e2e::Call(port, "POST", "/api/backup", backup.body);
  ASSERT_EQ(restored.status, 200) << restored.body;
  // In the reply to a restore this member is a count, not the list it is in the backup.
  EXPECT_EQ(Member(restored.body, "reminders"), "2");
  // The listings are compared as text, so ids, order and every field shown must come back
  // unchanged.
  EXPECT_EQ(e2e::Call(port, "GET", "/api/reminders").body, listed);
}

// Needs an empty store and none of the fixture's vehicle, so it starts a server of its own.
TEST(ReminderBackup, ARestoredReminderMustNameARestoredVehicle) {
  TempDir fresh;
  MakeFrontend(fresh);
  const int port = FreePort();
  ServerProcess server(fresh.path(), std::to_string(port));
  ASSERT_TRUE(server.WaitListening(port)) << server.Stderr();
  // This prefix stops inside the open "reminders" array. Each case supplies the elements and the
  // closing bracket, and the call adds the last brace.
  const std::string document = R"({"format":"velumo-backup","version":1,"fuels":[],"logs":[],)"
                               R"("vehicles":[{"id":1,"name":"Golf","current_odometer":0,)"
                               R"("created_at":"2024-01-01","updated_at":"2024-01-01"}],)"
                               R"("reminders":[)";
  struct Case {
    std::string reminders, error;
  };
  // Each error gives the place in the document, with the index counted from 0, and then the
  // reason. The first case is well formed but points to vehicle 2, while the document holds only
  // vehicle 1.
  for (const Case& c : std::vector<Case>{
           {R"({"id":1,"vehicle_id":2,"title":"x"}])", "reminders[0].vehicle_id: names no vehicle"},
           {R"({"id":1,"vehicle_id":1}])", "reminders[0].title: required"},
           {R"({"id":1,"vehicle_id":1,"title":"x","closed_at":5}])",
            "reminders[0].closed_at: not a text"},
           {R"(7])", "reminders[0]: not an object"}}) {
    Response refused = e2e::Call(port, "POST", "/api/backup", document + c.reminders + "}");
    EXPECT_EQ(refused.status, 400) << c.reminders;
    EXPECT_EQ(refused.body, "{\"error\":\"" + c.error + "\"}\n") << c.reminders;
  }
  // Nothing of a refused document was stored, so a good one still goes in.
  Response restored =
      e2e::Call(port, "POST", "/api/backup", document + R"({"id":4,"vehicle_id":1,"title":"x"}]})");
  // This reminder has neither due_date nor due_odometer. POST /api/reminders refuses that, but a
  // restore takes it.
  ASSERT_EQ(restored.status, 200) << restored.body;
  // The id 4 of the document is kept, though the store held no reminder before.
  Response got = e2e::Call(port, "GET", "/api/reminders/4");
  // Members the document leaves out get the same defaults as in a newly created reminder.
  EXPECT_EQ(Member(got.body, "log_type"), "\"wartung\"");
  EXPECT_EQ(Member(got.body, "soon_days"), "30");
}

TEST_F(ReminderTest, BackupWithoutRemindersHasNoMember) {
  Response backup = Call("GET", "/api/backup");
  ASSERT_EQ(backup.status, 200);
  // The word must not occur anywhere in the backup, so an empty "reminders" array would fail too.
  EXPECT_EQ(backup.body.find("reminders"), std::string::npos);
}

// Four reminders, two events: 1 has a date through the vehicle's pace, 2 has a due date, 3 is
// closed, and 4 has neither a date nor a pace to predict one.
TEST_F(ReminderTest, CalendarFeedHasOneEventPerOpenReminderWithADate) {
  // Due by distance only; its event depends on the 50 km a day from SetUp.
  ASSERT_EQ(Add(R"("title":"Oil","due_odometer":"55000")").status, 201);
  ASSERT_EQ(Add(R"("title":"TÜV","due_date":"2027-05-31")").status, 201);
  ASSERT_EQ(Add(R"("title":"Closed","due_date":"2027-05-01")").status, 201);
  ASSERT_EQ(Call("POST", "/api/reminders/3/done", "{}").status, 201);
  // No pace for the second vehicle: nothing to put in a calendar.
  ASSERT_EQ(Call("POST", "/api/vehicles", R"({"name":"Bike","fuel_id":4})").status, 201);
  // The new vehicle has id 2 and no entries, and this reminder gets id 4.
  ASSERT_EQ(
      Call("POST", "/api/reminders", R"({"vehicle_id":"2","title":"Chain","due_odometer":"900"})")
          .status,
      201);

  Response feed = Call("GET", "/api/reminders.ics");
  ASSERT_EQ(feed.status, 200);
  EXPECT_EQ(feed.Header("Content-Type"), "text/calendar; charset=utf-8");
  // rfind with position 0 looks only at the start, so this checks the first two lines of the feed.
  EXPECT_EQ(feed.body.rfind("BEGIN:VCALENDAR\r\nVERSION:2.0\r\n", 0), 0U) << feed.body;
  EXPECT_NE(feed.body.find("UID:reminder-1@velumo\r\n"), std::string::npos);
  EXPECT_NE(feed.body.find("UID:reminder-2@velumo\r\nDTSTAMP:"), std::string::npos);
  // An all-day event ends on the day after it, as DTEND is exclusive. The last day of May makes
  // the step cross into June.
  EXPECT_NE(feed.body.find("DTSTART;VALUE=DATE:20270531\r\nDTEND;VALUE=DATE:20270601\r\n"),
            std::string::npos)
      << feed.body;
  EXPECT_NE(feed.body.find("SUMMARY:TÜV – Golf\r\n"), std::string::npos);
  // Absence is checked by the UIDs, which carry the reminder's id: 3 is closed and 4 has no date.
  EXPECT_EQ(feed.body.find("reminder-3@"), std::string::npos);
  EXPECT_EQ(feed.body.find("reminder-4@"), std::string::npos);
  EXPECT_TRUE(feed.body.ends_with("END:VEVENT\r\nEND:VCALENDAR\r\n"));

  Response bike = Call("GET", "/api/reminders.ics?vehicle_id=2");
  // A vehicle that exists but has nothing to show gives an empty calendar, not a 404.
  EXPECT_EQ(bike.status, 200);
  EXPECT_EQ(bike.body.find("BEGIN:VEVENT"), std::string::npos);
}

// Dates stay within 0001-9999: a reminder due on the last day has no DTEND, control
// characters stay out of its text, and Done that would move it past that day records
// nothing.
TEST_F(ReminderTest, DatesStayWithinFourDigitYears) {
  ASSERT_EQ(Add(R"("title":"Last\u0000\u0007\u001b\u007f day","due_date":"9999-12-31")").status,
            201);
  Response feed = Call("GET", "/api/reminders.ics");
  ASSERT_EQ(feed.status, 200);
  // SUMMARY follows DTSTART directly, which leaves no room for a DTEND, and the title has lost its
  // four control characters but kept the blank.
  EXPECT_NE(feed.body.find("DTSTART;VALUE=DATE:99991231\r\nSUMMARY:Last day – Golf\r\n"),
            std::string::npos)
      << feed.body;
  // The exclusive end would be 10000-01-01, a year of five digits.
  EXPECT_EQ(feed.body.find("DTEND"), std::string::npos) << feed.body;

  // 120 months from the entry's 9999-12-15 would be in 10009. The request itself is valid, so the
  // refusal comes from the computed date alone.
  ASSERT_EQ(Add(R"("title":"Inspection","due_date":"9999-01-01","repeat_months":120)").status, 201);
  Response refused = Call("POST", "/api/reminders/2/done", R"({"datetime":"9999-12-15 10:00:00"})");
  EXPECT_EQ(refused.status, 400);
  EXPECT_EQ(refused.body, "{\"error\":\"the next due date would pass 9999-12-31\"}\n");
  // Only the entries of SetUp are there: the refusal came without recording the entry.
  EXPECT_EQ(Member(Call("GET", "/api/logs").body, "total"), "2");
  EXPECT_EQ(Member(Call("GET", "/api/reminders/2").body, "due_date"), "\"9999-01-01\"");
}

}  // namespace
}  // namespace e2e
