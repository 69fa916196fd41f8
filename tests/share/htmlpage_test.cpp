// The web page as a file: what the command refuses, what it leaves behind when it fails
// or is cancelled, and what the page holds (its policy, its data). How the page shows
// the replay is tested in Chromium (tests/web/page_test.mjs).
#include "core/error.h"
#include "share/htmlpage.h"
#include "share/replayvideo.h"
#include "support/process.h"
#include "support/racefiles.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

namespace tideplot {
namespace {

using testing::FilesIn;
using testing::Quote;
using testing::RunCommand;
using testing::Slurp;
using testing::TempDir;

const std::string kTideplot = TIDEPLOT_EXE;
const std::string kSampleDir = std::string(TIDEPLOT_SOURCE_DIR) + "/examples/sample-race";

// The text between `open` and the next `close` after it.
std::string Between(const std::string& text, const std::string& open, const std::string& close)
{
    const std::size_t from = text.find(open);
    if (from == std::string::npos)
        return {};
    const std::size_t to = text.find(close, from + open.size());
    return to == std::string::npos ? std::string() : text.substr(from + open.size(), to - from - open.size());
}

std::string Sha256Source(const std::string& text)
{
    return "&#39;sha256-" +
           QCryptographicHash::hash(QByteArray::fromStdString(text), QCryptographicHash::Sha256)
               .toBase64()
               .toStdString() +
           "&#39;";
}

// Options the page cannot have are refused before anything is written.
TEST(HtmlPage, CommandRefusesWhatAPageCannotHave)
{
    TempDir dir;
    const std::pair<std::string, std::string> cases[] = {
        {"--html p.html --map harbour.mbtiles",
         "--map: cannot read the MBTiles file \"harbour.mbtiles\": no such file"},
        {"--tail 5", "--tail sets the minutes of track the --html page draws"},
        {"--title June", "--title sets the title of the --html page"},
        {"--html p.html --tail -1", "--tail: -1 is no number of minutes for the page's tail: give 0 (the whole track) "
                                    "or 0.1 to 1000000 minutes"},
        {"--html p.html --tail 99999999999", "--tail: 99999999999 is no number of minutes for the page's tail: give 0 "
                                             "(the whole track) or 0.1 to 1000000 minutes"},
        {"--html p.html --tail 1e-300", "--tail: 1e-300 is no number of minutes"},
        {"--html p.html --tail x", "--tail"},
        // A tile URL that would put a password into the page, or have its tiles come from
        // whatever host {x} names.
        {"--html p.html --map 'https://u:secret@tiles.example.org/{z}/{x}/{y}.png'",
         "--map: the map URL holds a user name or password"},
        {"--html p.html --map 'https://{x}/{z}/{x}/{y}'", "--map: the map \"https://{x}/{z}/{x}/{y}\" holds {x} in its "
                                                          "host"},
        {"--html p.html --trace ./p.html", "--trace and --html name the same file"},
        {"--html " + Quote(kSampleDir + "/race.TP1"), "--html names the race file"},
    };
    for (const auto& [args, message] : cases) {
        const auto run = RunCommand("cd " + Quote(dir.path().string()) + " && " + kTideplot + " replay " +
                                    Quote(kSampleDir + "/race.TP1") + " " + args);
        EXPECT_EQ(run.status, 2) << args << "\n" << run.output;
        EXPECT_NE(run.output.find(message), std::string::npos) << args << "\n" << run.output;
    }
    EXPECT_TRUE(FilesIn(dir.path()).empty());
}

// A replay that fails midway keeps the older page; the windows' export writes the page
// or, cancelled, leaves the older one.
TEST(HtmlPage, WrittenWholeOrNotAtAll)
{
    TempDir dir;
    dir.write("boat.txt", {"Latitude,Longitude,Date,Time", "57.7,11.9,20080621,100000", "57.71,11.91,20080621,100010",
                           "57.72,11.92,20080621,100020", "57.73,abc,20080621,100030", "57.74,11.94,20080621,100040"});
    dir.write("race.TP1", {"boat.txt , 2008-06-21 10:00:00 , 1 , 0 , ,"});
    dir.writeBytes("page.html", "the old page");
    const auto run = RunCommand(kTideplot + " replay " + Quote(dir.file("race.TP1")) + " --resolution 1 --html " +
                                Quote(dir.file("page.html")));
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_NE(run.output.find("boat.txt, line 5"), std::string::npos) << run.output;
    EXPECT_TRUE(Slurp(dir.file("page.html")) == "the old page");
    EXPECT_EQ(FilesIn(dir.path()), (std::vector<std::string>{"boat.txt", "page.html", "race.TP1"}));

    ReplayPageOptions options;
    options.settings.ResolutionSeconds = 60;
    const QString out = QString::fromStdString(dir.file("page.html"));
    const std::string race = kSampleDir + "/race.TP1";
    std::vector<std::pair<long long, long long>> calls;
    EXPECT_FALSE(ExportReplayPage(race, out, options, [&](long long done, long long total) {
        calls.emplace_back(done, total);
        return done < 3;
    }));
    EXPECT_TRUE(Slurp(dir.file("page.html")) == "the old page");
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0], std::make_pair(1LL, CountReplaySteps(race, options.settings)));
    EXPECT_TRUE(ExportReplayPage(race, out, options, {}));
    EXPECT_NE(Slurp(dir.file("page.html")).find("<!DOCTYPE html>"), std::string::npos);
    EXPECT_EQ(FilesIn(dir.path()), (std::vector<std::string>{"boat.txt", "page.html", "race.TP1"}));

    options.page.Map = {MapChoice::Kind::Mbtiles, QStringLiteral("harbour.mbtiles")};
    EXPECT_THROW(ExportReplayPage(race, out, options, {}), Error);
}

// The sample race's boats and race file in `dir`, without its course file.
void CopySampleRace(const TempDir& dir)
{
    for (const char* name : {"Elsa.txt", "Saga.txt", "Svalan.txt", "Vinga.txt", "race.TP1"})
        std::filesystem::copy_file(kSampleDir + "/" + name, dir.file(name));
}

// The page allows its own script and styles by their hashes and images from the map's
// tile server only (each of its subdomains for {s}); its data is JSON in which no "<" can
// end the element.
TEST(HtmlPage, HoldsItsDataAndAPolicyForItsOwnScriptAndTilesOnly)
{
    TempDir dir;
    CopySampleRace(dir);
    dir.write("race.TP1.course", {"finish 57.598843 11.502571 57.601157 11.497429"});
    struct Case {
        std::string map;
        std::string images;      // the policy's img-src
        std::string attribution; // empty: no map
    };
    const Case cases[] = {
        {"none", "data:", ""},
        {"openseamap", "data: https://tile.openstreetmap.org https://tiles.openseamap.org",
         "\u00a9 OpenStreetMap contributors, \u00a9 OpenSeaMap"},
        {"'https://tiles.example.org:8443/sea/{z}/{x}/{y}.png?key=a&b=1'", "data: https://tiles.example.org:8443",
         "Map tiles: tiles.example.org"},
        {"'https://{s}.tiles.example.org/{z}/{x}/{y}.png'",
         "data: https://a.tiles.example.org https://b.tiles.example.org https://c.tiles.example.org",
         "Map tiles: tiles.example.org"},
    };
    for (const Case& c : cases) {
        const auto run = RunCommand(kTideplot + " replay " + Quote(dir.file("race.TP1")) + " --tail 30 --map " + c.map +
                                    " --html " + Quote(dir.file("race.html")));
        ASSERT_EQ(run.status, 0) << c.map << "\n" << run.output;
        const std::string page = Slurp(dir.file("race.html"));
        const std::string policy = Between(page, "http-equiv=\"Content-Security-Policy\" content=\"", "\"");
        const std::string script = Between(page, "<script>", "</script>");
        const std::string style = Between(page, "<style>", "</style>");
        ASSERT_FALSE(script.empty()) << c.map;
        EXPECT_EQ(policy, "default-src &#39;none&#39;; script-src " + Sha256Source(script) + "; style-src " +
                              Sha256Source(style) + "; img-src " + c.images +
                              "; base-uri &#39;none&#39;; form-action &#39;none&#39;")
            << c.map;
        // Nothing in the page loads anything itself.
        EXPECT_FALSE(std::regex_search(page, std::regex(R"((src|href)=\"(?!data:|#))"))) << c.map;

        const std::string json = Between(page, "<script type=\"application/json\" id=\"race-data\">", "</script>");
        EXPECT_EQ(json.find('<'), std::string::npos) << c.map;
        QJsonParseError error;
        const QJsonObject data = QJsonDocument::fromJson(QByteArray::fromStdString(json), &error).object();
        ASSERT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString();
        EXPECT_EQ(data["title"].toString(), QStringLiteral("race"));
        EXPECT_EQ(data["steps"].toInt(), 854);
        EXPECT_TRUE(data["complete"].toBool());
        EXPECT_EQ(data["resolutionSeconds"].toDouble(), 10);
        EXPECT_EQ(data["tailMinutes"].toDouble(), 30);
        ASSERT_EQ(data["boats"].toArray().size(), 4);
        EXPECT_EQ(data["boats"].toArray()[1].toObject()["caption"].toString(), QStringLiteral("Saga.txt 1.05"));
        EXPECT_EQ(data["boats"].toArray()[1].toObject()["colour"].toString(), QStringLiteral("#0000ff"));
        EXPECT_EQ(data["finish"].toArray().size(), 4);
        EXPECT_FALSE(data.contains("course")) << "a finish line alone: the page of before";
        EXPECT_EQ(data["results"].toArray()[0].toArray()[1].toString(), QStringLiteral("Saga.txt"));
        EXPECT_EQ(data["map"].toObject()["attribution"].toString().toStdString(), c.attribution) << c.map;
        // The debrief: the start and legs packed, and per boat its speed, course and VMG at
        // every step and its tacks and gybes.
        const QJsonObject debrief = data["debrief"].toObject();
        EXPECT_EQ(debrief["every"].toInt(), 1);
        ASSERT_EQ(debrief["boats"].toArray().size(), 4);
        EXPECT_EQ(debrief["boats"].toArray()[0].toArray().size(), 2);
        EXPECT_FALSE(debrief["analysis"].toString().isEmpty());
    }
}

// The sample's course gives the chart its start line and its marks, each with its side; a
// course file whose finish line cannot be read gives a warning and a page without one.
TEST(HtmlPage, HoldsTheCourseForTheChartOrWarnsOfACourseFileItCannotRead)
{
    TempDir dir;
    CopySampleRace(dir);
    std::filesystem::copy_file(kSampleDir + "/race.TP1.course", dir.file("race.TP1.course"));
    ASSERT_EQ(RunCommand(kTideplot + " replay " + Quote(dir.file("race.TP1")) + " --html " + Quote(dir.file("c.html")))
                  .status,
              0);
    const std::string json =
        Between(Slurp(dir.file("c.html")), "<script type=\"application/json\" id=\"race-data\">", "</script>");
    const QJsonObject course = QJsonDocument::fromJson(QByteArray::fromStdString(json)).object()["course"].toObject();
    EXPECT_EQ(course["start"].toArray().size(), 4);
    const QJsonArray marks = course["marks"].toArray();
    ASSERT_EQ(marks.size(), 3);
    EXPECT_EQ(marks[1].toObject()["name"].toString(), QStringLiteral("Wing"));
    EXPECT_EQ(marks[1].toObject()["side"].toString(), QStringLiteral("starboard"));
    EXPECT_FALSE(marks[1].toObject()["gate"].toBool());

    dir.write("race.TP1.course", {"finish 91 11.5 57.6 11.49"});
    const auto run =
        RunCommand(kTideplot + " replay " + Quote(dir.file("race.TP1")) + " --html " + Quote(dir.file("race.html")));
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_TRUE(std::regex_search(run.output, std::regex("warning: .*race\\.TP1\\.course, line 1: .*; the web page is "
                                                         "made without a finish line")))
        << run.output;
    const std::string page = Slurp(dir.file("race.html"));
    EXPECT_EQ(page.find("\"finish\":"), std::string::npos);
    EXPECT_EQ(page.find("\"leaderboard\":"), std::string::npos);
}

} // namespace
} // namespace tideplot
