// The map under the chart, against a tile server started by the test on 127.0.0.1 and MBTiles
// files made by the test: which tile each pixel shows (every tile one colour that names it),
// the network's manners, the disk cache offline, failing tiles, the Map menu, and the world
// file that places a picture. Nothing here reaches the internet.
#include "core/error.h"
#include "earth/chart/chartapplication.h"
#include "earth/chart/chartmap.h"
#include "earth/chart/chartwidget.h"
#include "earth/chart/mapmenu.h"
#include "earth/kmldocument.h"
#include "earth/map/mapchoice.h"
#include "earth/map/mapsource.h"
#include "earth/map/mbtilessource.h"
#include "earth/map/tilenetwork.h"
#include "earth/map/xyzsource.h"
#include "map/tileserver.h"

#include <QAction>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QMenu>
#include <QSet>
#include <QSettings>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <tuple>

namespace tideplot {
namespace {

using testing::SolidPng;
using testing::TileColour;
using testing::TileServer;
using namespace std::chrono_literals;

const QColor kSea(0xa4, 0xc3, 0xd8);
const QSize kPicture(800, 600);

/* The slippy-map tile under a latitude and longitude, as the OpenStreetMap wiki's "Slippy
 * map tilenames" computes it: x = (lon + 180) / 360 2^z, y = (1 - asinh(tan lat) / pi) / 2 2^z;
 * the whole parts name the tile, the fractions say where in it the point lies. */
struct TileUnder {
    int X, Y;
    double FracX, FracY;
};
TileUnder SlippyTile(double latDeg, double lonDeg, int z)
{
    const double n = std::pow(2.0, z), lat = latDeg * std::numbers::pi / 180;
    const double x = (lonDeg + 180) / 360 * n, y = (1 - std::asinh(std::tan(lat)) / std::numbers::pi) / 2 * n;
    return {static_cast<int>(std::floor(x)), static_cast<int>(std::floor(y)), x - std::floor(x), y - std::floor(y)};
}

int Distance(QRgb pixel, const QColor& colour)
{
    return std::abs(qRed(pixel) - colour.red()) + std::abs(qGreen(pixel) - colour.green()) +
           std::abs(qBlue(pixel) - colour.blue());
}

// Whether the pixel or one beside it (a grid line may cross it) has the colour.
bool ShowsNear(const QImage& image, QPoint at, const QColor& colour, int tolerance = 6)
{
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx)
            if (image.valid(at + QPoint(dx, dy)) && Distance(image.pixel(at + QPoint(dx, dy)), colour) <= tolerance)
                return true;
    return false;
}

struct Checked {
    int Pixels = 0;
    QSet<QString> Tiles;
};

// Every 29th pixel of the picture's middle 80 %, away from the edges of its tile and from
// tracks (red), shows
// the colour `expected` gives its tile, found from the pixel's latitude and longitude.
Checked ExpectTilesUnderPixels(const QImage& image, const ChartViewport& viewport, int zoom,
                               const std::function<QColor(int, int, int)>& expected)
{
    const QTransform toProjected = viewport.projectedToScreen().inverted();
    Checked checked;
    for (int y = image.height() / 10; y < image.height() * 9 / 10; y += 29) {
        for (int x = image.width() / 10; x < image.width() * 9 / 10; x += 29) {
            const LatLon at = UnprojectPoint(toProjected.map(QPointF(x + 0.5, y + 0.5)));
            const TileUnder t = SlippyTile(at.LatDeg, at.LonDeg, zoom);
            if (std::min({t.FracX, t.FracY, 1 - t.FracX, 1 - t.FracY}) < 0.05 || ShowsNear(image, {x, y}, Qt::red, 150))
                continue; // the edge of a tile, or a boat's track
            ++checked.Pixels;
            checked.Tiles.insert(QStringLiteral("%1/%2/%3").arg(zoom).arg(t.X).arg(t.Y));
            const QColor colour = expected(zoom, t.X, t.Y);
            EXPECT_TRUE(ShowsNear(image, {x, y}, colour))
                << "pixel " << x << "," << y << " at " << at.LatDeg << "," << at.LonDeg << " in tile " << zoom << "/"
                << t.X << "/" << t.Y << " shows " << std::hex << image.pixel(x, y) << " not " << colour.rgb();
        }
    }
    return checked;
}

// The zoom a tile-coloured picture shows, from the blue of its centre (TileColour).
int ZoomShown(const QImage& image)
{
    return (qBlue(image.pixel(image.width() / 2 + 7, image.height() / 2 + 7)) - 20 + 4) / 9;
}

CameraInfoGE Camera(double lat, double lon, double range, double azimuth = 0)
{
    return {.FocusPointLatitude = lat, .FocusPointLongitude = lon, .Range = range, .Azimuth = azimuth};
}

// A boat's segment as the replay loads it.
std::string Segment(double lat0, double lon0, double lat1, double lon1)
{
    auto n = [](double v) { return KmlNumberText(v).toStdString(); };
    return "<Document><name>Elsa</name><Style id=\"Style\"><LineStyle><width>3</width><color>ff0000ff</color>"
           "</LineStyle></Style><Placemark><styleUrl>#Style</styleUrl><LineString><coordinates>" +
           n(lon1) + "," + n(lat1) + ",0," + n(lon0) + "," + n(lat0) +
           ",0</coordinates></LineString></Placemark>"
           "</Document>";
}

// An MBTiles file: for each zoom, the tiles over the box from the south-west to the
// north-east corner, each stored at its row counted from the south and coloured by
// `colour` (x and y counted from the north).
void WriteMbtiles(const QString& path, int minZoom, int maxZoom, double south, double west, double north, double east,
                  const std::vector<std::pair<QString, QString>>& metadata,
                  const std::function<QColor(int, int, int)>& colour = TileColour)
{
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("writer"));
        db.setDatabaseName(path);
        ASSERT_TRUE(db.open());
        QSqlQuery q(db);
        ASSERT_TRUE(q.exec(QStringLiteral("CREATE TABLE metadata (name TEXT, value TEXT)")));
        ASSERT_TRUE(q.exec(QStringLiteral(
            "CREATE TABLE tiles (zoom_level INTEGER, tile_column INTEGER, tile_row INTEGER, tile_data BLOB)")));
        db.transaction();
        q.prepare(QStringLiteral("INSERT INTO metadata VALUES (?, ?)"));
        for (const auto& [name, value] : metadata) {
            q.addBindValue(name);
            q.addBindValue(value);
            ASSERT_TRUE(q.exec());
        }
        q.prepare(QStringLiteral("INSERT INTO tiles VALUES (?, ?, ?, ?)"));
        QHash<QRgb, QByteArray> pngs;
        for (int z = minZoom; z <= maxZoom; ++z) {
            const TileUnder nw = SlippyTile(north, west, z), se = SlippyTile(south, east, z);
            for (int x = nw.X; x <= se.X; ++x) {
                for (int y = nw.Y; y <= se.Y; ++y) {
                    const QColor c = colour(z, x, y);
                    if (!pngs.contains(c.rgb()))
                        pngs.insert(c.rgb(), SolidPng(c, 64));
                    q.addBindValue(z);
                    q.addBindValue(x);
                    q.addBindValue((1 << z) - 1 - y);
                    q.addBindValue(pngs.value(c.rgb()));
                    ASSERT_TRUE(q.exec());
                }
            }
        }
        db.commit();
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("writer"));
}

TEST(MapChoice, TemplatesFilesNamesAndNoneAreReadAndWhatIsWrongIsSaid)
{
    using Kind = MapChoice::Kind;
    const std::tuple<const char*, Kind, const char*> good[] = {
        {"none", Kind::None, ""},
        {" None ", Kind::None, ""},
        {"https://tile.openstreetmap.org/{z}/{x}/{y}.png", Kind::UrlTemplate,
         "https://tile.openstreetmap.org/{z}/{x}/{y}.png"},
        {"http://127.0.0.1:8080/tiles/{z}/{y}/{x}", Kind::UrlTemplate, "http://127.0.0.1:8080/tiles/{z}/{y}/{x}"},
        {"https://{s}.tile.example.org/{z}/{x}/{y}.png?a=b@c", Kind::UrlTemplate,
         "https://{s}.tile.example.org/{z}/{x}/{y}.png?a=b@c"},
        {"maps/Harbour.MBTILES", Kind::Mbtiles, "maps/Harbour.MBTILES"},
        {"openstreetmap", Kind::OpenStreetMap, ""},
        {"OpenSeaMap", Kind::OpenSeaMap, ""},
    };
    for (const auto& [text, kind, kept] : good) {
        const MapChoice choice = ParseMapChoice(QString::fromUtf8(text));
        EXPECT_EQ(choice.kind, kind) << text;
        EXPECT_EQ(choice.text.toStdString(), kept) << text;
        EXPECT_EQ(ParseMapChoice(MapChoiceText(choice)), choice) << text;
    }
    const std::pair<const char*, const char*> bad[] = {
        {"", "no map given"},
        {"https://tile.openstreetmap.org/{z}/{x}.png", "lacks {y}"},
        {"https://tile.example.org/{z}/{x}/{y}.png?key={key}", "holds {key}: only {z}, {x}, {y} and {s}"},
        {"https://u:secret@tile.example.org/{z}/{x}/{y}.png", "the map URL holds a user name or password"},
        {"https://{x}/{z}/{x}/{y}", "holds {x} in its host"},
        {"https://tile{z}.example.org:8080/{z}/{x}/{y}", "holds {z} in its host"},
        {"https://tile.example.org:{y}/{z}/{x}/{y}", "holds {y} in its host"},
        {"ftp://example.org/{z}/{x}/{y}.png", "is no http or https URL"},
        {"https:///{z}/{x}/{y}.png", "is no valid URL"},
        {"harbour.png", "is none of: a URL template with {z}, {x} and {y}"},
    };
    for (const auto& [text, reason] : bad) {
        try {
            ParseMapChoice(QString::fromUtf8(text));
            ADD_FAILURE() << "accepted \"" << text << "\"";
        } catch (const Error& e) {
            EXPECT_NE(std::string(e.what()).find(reason), std::string::npos) << text << ": " << e.what();
            EXPECT_EQ(std::string(e.what()).find("secret"), std::string::npos) << e.what();
        }
    }
}

// A template's {s} is a, b or c in turn, as tile clients take them: the tile in column x and
// row y from the (x + y) mod 3-th; the credit names the server without it.
TEST(MapTiles, SubdomainsAreTakenInTurn)
{
    QTemporaryDir cache;
    const XyzTileSource source(
        {.UrlTemplate = QStringLiteral("https://{s}.tiles.example.org/{z}/{x}/{y}.png"),
         .Attribution = {},
         .MinZoom = 0,
         .MaxZoom = 19,
         .Overlay = false},
        std::make_shared<TileNetwork>(TileNetworkOptions{.CacheDirectory = cache.path()}));
    const std::pair<TileKey, const char*> tiles[] = {
        {{3, 0, 0}, "https://a.tiles.example.org/3/0/0.png"}, {{3, 1, 0}, "https://b.tiles.example.org/3/1/0.png"},
        {{3, 1, 1}, "https://c.tiles.example.org/3/1/1.png"}, {{3, 7, 5}, "https://a.tiles.example.org/3/7/5.png"},
        {{3, 2, 2}, "https://b.tiles.example.org/3/2/2.png"},
    };
    for (const auto& [key, url] : tiles)
        EXPECT_EQ(source.tileUrl(key).toString().toStdString(), url) << key.Z << "/" << key.X << "/" << key.Y;
    EXPECT_EQ(source.attribution().toStdString(), "Map tiles: tiles.example.org");
}

// Zoom and tiles of a view, worked out apart from the chart: the zoom whose tile pixels come
// closest to the picture's pixels, and the tiles under the picture's pixels, turned or not.
TEST(MapTiles, ZoomBestFitsTheScaleAndTheTilesAreThoseUnderThePicture)
{
    const std::tuple<double, double, double, double> views[] = {
        {57.6, 11.5, 3000, 0}, {57.6, 11.5, 3000, 30}, {-33.9, 151.2, 40000, 200}, {0.1, 179.95, 8000, 10}};
    for (const auto& [lat, lon, range, heading] : views) {
        SCOPED_TRACE(::testing::Message() << lat << "," << lon << " range " << range << " heading " << heading);
        const QPointF focus = ProjectLatLon(lat, lon);
        const ChartViewport vp{focus, range, heading, QSizeF(kPicture)};
        const int zoom = MapZoomFor(vp.pixelsPerProjectedMetre(), 0, 19);
        // Web Mercator metres per tile pixel over those per picture pixel (from the world file).
        const WorldFile world = WorldFileFor(vp);
        const double pictureMetres = std::hypot(world.A, world.D);
        const double ratio = 2 * std::numbers::pi * kWebMercatorRadiusMetres / (256 << zoom) / pictureMetres;
        EXPECT_GE(ratio, 1 / std::sqrt(2.0) - 1e-9);
        EXPECT_LE(ratio, std::sqrt(2.0) + 1e-9);
        EXPECT_EQ(MapZoomFor(vp.pixelsPerProjectedMetre(), 3, zoom - 2), zoom - 2);

        QSet<QString> under;
        const QTransform toProjected = vp.projectedToScreen().inverted();
        for (int y = 0; y < kPicture.height(); ++y) {
            for (int x = 0; x < kPicture.width(); ++x) {
                if (y % 8 && x % 8 && y != kPicture.height() - 1 && x != kPicture.width() - 1)
                    continue;
                const LatLon at = UnprojectPoint(toProjected.map(QPointF(x + 0.5, y + 0.5)));
                const TileUnder t = SlippyTile(at.LatDeg, at.LonDeg, zoom);
                under.insert(TileName(WrappedTile({zoom, t.X, t.Y})));
            }
        }
        QSet<QString> covering;
        const std::vector<TileKey> keys =
            MapTilesToLoad(vp.projectedToScreen(), QRectF(QPointF(0, 0), QSizeF(kPicture)), zoom);
        for (const TileKey& key : keys)
            covering.insert(TileName(key));
        EXPECT_EQ(covering, under);
        EXPECT_EQ(keys.size(), static_cast<std::size_t>(covering.size())) << "each once";
        // Nearest the centre first.
        const TileUnder centre = SlippyTile(lat, lon, zoom);
        EXPECT_EQ(TileName(keys.front()), TileName(WrappedTile({zoom, centre.X, centre.Y})));
    }
}

class TileServerMap : public ::testing::Test {
public:
    std::shared_ptr<TileNetwork> network(TileNetworkOptions options = {})
    {
        if (options.CacheDirectory.isEmpty())
            options.CacheDirectory = dir.filePath(QStringLiteral("cache"));
        return std::make_shared<TileNetwork>(options);
    }
    // A chart over the server's map, framed on the sample race's waters.
    std::unique_ptr<ChartApplication> chart(std::shared_ptr<TileNetwork> net, double heading = 0)
    {
        auto c = std::make_unique<ChartApplication>();
        c->setMapSource(OpenMap({MapChoice::Kind::UrlTemplate, server.urlTemplate()}, std::move(net)), 5s);
        c->SetCamera(Camera(57.6, 11.5, 6000, heading), 10);
        return c;
    }
    ChartViewport viewport(const ChartApplication& c) const { return c.widget()->viewport(QSizeF(kPicture)); }

    QTemporaryDir dir;
    TileServer server;
};

// The picture waits for its tiles and each pixel shows the tile under it, turned with the
// chart; the server was asked for the tiles of the view and no others, at most four at a
// time, by a program that names itself.
TEST_F(TileServerMap, PixelsShowTheirTilesAskedForFourAtATimeByTideplot)
{
    server.delayMs = 20;
    for (const double heading : {0.0, 30.0}) {
        SCOPED_TRACE(::testing::Message() << "heading " << heading);
        server.tilesAsked.clear();
        QTemporaryDir cache;
        auto c = chart(network({.CacheDirectory = cache.path()}), heading);
        const QImage image = c->renderImage(kPicture).convertToFormat(QImage::Format_RGB32);
        const int zoom = ZoomShown(image);
        EXPECT_EQ(zoom, MapZoomFor(viewport(*c).pixelsPerProjectedMetre(), 0, 19));
        const Checked checked = ExpectTilesUnderPixels(image, viewport(*c), zoom, TileColour);
        EXPECT_GT(checked.Pixels, 100);
        EXPECT_GE(checked.Tiles.size(), 6);

        QSet<QString> view;
        for (const TileKey& key : c->widget()->mapTilesFor(kPicture))
            view.insert(TileName(key));
        EXPECT_EQ(QSet<QString>(server.tilesAsked.begin(), server.tilesAsked.end()), view);
        EXPECT_EQ(server.tilesAsked.size(), view.size()) << "each tile once";
        EXPECT_TRUE(c->takeMapWarnings().empty());
    }
    EXPECT_EQ(server.mostInFlight, 4);
    for (const QByteArray& agent : server.userAgents)
        EXPECT_EQ(agent, "Tideplot/1.0.10");
}

// Tiles the server called fresh come from the disk cache without asking it; stale ones are
// asked for again, and when the server is gone the cached ones still show. The default cache
// lies in the user's cache folder, as XDG_CACHE_HOME names it.
TEST_F(TileServerMap, DiskCacheServesFreshTilesAndOfflineStaleOnes)
{
    // The caching headers of the first answers; whether the server is gone for the second
    // run; whether the second run asks the server again.
    const QByteArray expired = "Expires: Sat, 21 Jun 2008 12:00:00 GMT";
    const std::tuple<QByteArray, bool, bool> runs[] = {
        {"Cache-Control: max-age=3600", false, false}, {expired, false, true}, {expired, true, false}};
    for (const auto& [cacheHeaders, gone, asksAgain] : runs) {
        SCOPED_TRACE(::testing::Message() << cacheHeaders.toStdString() << (gone ? ", server gone" : ""));
        QTemporaryDir cache;
        server.cacheHeaders = cacheHeaders;
        server.tilesAsked.clear();
        const TileNetworkOptions options{.CacheDirectory = cache.path()};
        const QImage first = chart(network(options))->renderImage(kPicture).convertToFormat(QImage::Format_RGB32);
        const qsizetype asked = server.tilesAsked.size();
        ASSERT_GT(asked, 0);
        if (gone)
            server.stop();
        const int notModified = server.notModified;
        auto again = chart(network(options));
        const QImage second = again->renderImage(kPicture).convertToFormat(QImage::Format_RGB32);
        EXPECT_EQ(server.tilesAsked.size(), asksAgain ? 2 * asked : asked);
        EXPECT_EQ(server.notModified - notModified, asksAgain ? asked : 0);
        EXPECT_GT(ExpectTilesUnderPixels(second, viewport(*again), ZoomShown(first), TileColour).Pixels, 100);
        const std::vector<std::string> warnings = again->takeMapWarnings();
        EXPECT_TRUE(warnings.empty()) << warnings.front();
    }

    QStandardPaths::setTestModeEnabled(false);
    const QByteArray kept = qgetenv("XDG_CACHE_HOME");
    qputenv("XDG_CACHE_HOME", dir.path().toLocal8Bit());
    const QString cacheDir = TileNetwork().options().CacheDirectory;
    qputenv("XDG_CACHE_HOME", kept);
    QStandardPaths::setTestModeEnabled(true);
    EXPECT_EQ(cacheDir, dir.path() + QStringLiteral("/Tideplot1/tiles"));
}

// A tile the server does not have, and one whose connection it closes, leave the sea where
// they would be and each give one line naming the tile; they are not asked for again at
// once, and the picture's other tiles show.
TEST_F(TileServerMap, FailingTilesLeaveTheSeaAndReportOneLineEach)
{
    auto c = chart(network());
    QStringList lines;
    c->widget()->setMapMessageHandler([&](const QString& line) { lines.push_back(line); });
    const int zoom = MapZoomFor(viewport(*c).pixelsPerProjectedMetre(), 0, 19);
    const TileUnder centre = SlippyTile(57.6, 11.5, zoom);
    const QString missing = QStringLiteral("%1/%2/%3").arg(zoom).arg(centre.X).arg(centre.Y);
    const QString closed = QStringLiteral("%1/%2/%3").arg(zoom).arg(centre.X + 1).arg(centre.Y);
    server.notFound.insert(missing);
    server.closeWithoutAnswer.insert(closed);

    const QImage image = c->renderImage(kPicture).convertToFormat(QImage::Format_RGB32);
    auto colour = [&](int z, int x, int y) {
        const QString name = QStringLiteral("%1/%2/%3").arg(z).arg(x).arg(y);
        return name == missing || name == closed ? kSea : TileColour(z, x, y);
    };
    const Checked checked = ExpectTilesUnderPixels(image, viewport(*c), zoom, colour);
    EXPECT_TRUE(checked.Tiles.contains(missing) && checked.Tiles.contains(closed));
    ASSERT_EQ(lines.size(), 2) << lines.join(QLatin1Char('\n')).toStdString();
    lines.sort();
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("Map tile %1 from 127.0.0.1 could not be loaded: ").arg(missing)))
        << lines[0].toStdString();
    EXPECT_TRUE(lines[0].contains(QStringLiteral("HTTP 404"))) << lines[0].toStdString();
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral("Map tile %1 from 127.0.0.1 could not be loaded: ").arg(closed)))
        << lines[1].toStdString();
    EXPECT_TRUE(lines.filter(QStringLiteral("\n")).isEmpty());

    const qsizetype asked = server.tilesAsked.size();
    c->renderImage(kPicture);
    EXPECT_EQ(server.tilesAsked.size(), asked);
    EXPECT_EQ(lines.size(), 2);
}

// The bytes of every file under a folder.
qint64 FolderBytes(const QString& folder)
{
    qint64 bytes = 0;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        bytes += it.nextFileInfo().size();
    return bytes;
}

// Servers that would take all a client has cost a tile at most: a body that never ends
// (announced as 16 GiB, or sent in chunks) is cut off as it passes 4 MB and is not kept in
// the disk cache, a redirect loop ends after five redirects, a server that never answers
// times out; each gives one line naming the tile and why, and the other tiles show.
TEST_F(TileServerMap, ServersWithoutEndCostATileAtMost)
{
    auto c = chart(network({.CacheDirectory = dir.filePath(QStringLiteral("cache")), .TimeoutMs = 500}));
    QStringList lines;
    c->widget()->setMapMessageHandler([&](const QString& line) { lines.push_back(line); });
    const int zoom = MapZoomFor(viewport(*c).pixelsPerProjectedMetre(), 0, 19);
    const TileUnder centre = SlippyTile(57.6, 11.5, zoom);
    auto name = [&](int dx, int dy) {
        return QStringLiteral("%1/%2/%3").arg(zoom).arg(centre.X + dx).arg(centre.Y + dy);
    };
    const std::pair<QString, const char*> failing[] = {
        {name(0, 0), "the server sends 17179869184 bytes, more than the 4 MB a tile may have"},
        {name(1, 0), "the server sent more than the 4 MB a tile may have"},
        {name(-1, 0), "more than 5 redirects"},
        {name(0, 1), "timed out after 0.5 s"},
    };
    server.endlessLength.insert(failing[0].first);
    server.endlessChunked.insert(failing[1].first);
    server.redirectLoop.insert(failing[2].first);
    server.silent.insert(failing[3].first);

    QElapsedTimer took;
    took.start();
    const QImage image = c->renderImage(kPicture).convertToFormat(QImage::Format_RGB32);
    EXPECT_LT(took.elapsed(), 4000);
    auto colour = [&](int z, int x, int y) {
        const QString tile = QStringLiteral("%1/%2/%3").arg(z).arg(x).arg(y);
        return std::any_of(std::begin(failing), std::end(failing), [&](const auto& f) { return f.first == tile; })
                   ? kSea
                   : TileColour(z, x, y);
    };
    EXPECT_GT(ExpectTilesUnderPixels(image, viewport(*c), zoom, colour).Pixels, 100);
    EXPECT_EQ(lines.size(), 4) << lines.join(QLatin1Char('\n')).toStdString();
    for (const auto& [tile, reason] : failing) {
        const QStringList said =
            lines.filter(QStringLiteral("Map tile %1 from 127.0.0.1 could not be loaded: ").arg(tile));
        ASSERT_EQ(said.size(), 1) << tile.toStdString() << "\n" << lines.join(QLatin1Char('\n')).toStdString();
        EXPECT_TRUE(said[0].contains(QString::fromUtf8(reason))) << said[0].toStdString();
    }
    EXPECT_LT(server.streamed.value(failing[0].first), 16 << 20);
    EXPECT_LT(server.streamed.value(failing[1].first), 16 << 20);
    EXPECT_LE(server.tilesAsked.count(failing[2].first), 1 + kMaxTileRedirects);
    EXPECT_LT(FolderBytes(dir.filePath(QStringLiteral("cache"))), 1 << 20) << "no endless reply in the disk cache";
}

// The disk cache keeps within its bound, the files of replies still arriving included:
// tiles of 3.5 MB, one after another, never take its folder past it.
TEST_F(TileServerMap, DiskCacheStaysWithinItsBound)
{
    const TileNetworkOptions options{
        .CacheDirectory = dir.filePath(QStringLiteral("bounded")), .CacheBytes = 20 << 20, .MaxRequestsPerHost = 1};
    TileNetwork network(options);
    server.bigTileBytes = 7 << 19;
    qint64 largest = 0;
    for (int x = 0; x < 12; ++x) {
        const QString tile = QStringLiteral("12/%1/7").arg(x);
        server.big.insert(tile);
        QString error = QStringLiteral("no answer");
        bool done = false;
        network.get(QUrl(QStringLiteral("http://127.0.0.1:%1/%2.png").arg(server.port()).arg(tile)),
                    [&](const TileReply& reply) {
                        error = reply.Error;
                        done = true;
                    });
        QElapsedTimer waited;
        waited.start();
        while (!done && waited.elapsed() < 10'000) {
            QTest::qWait(2);
            largest = std::max(largest, FolderBytes(options.CacheDirectory));
        }
        largest = std::max(largest, FolderBytes(options.CacheDirectory));
        EXPECT_TRUE(error.isEmpty()) << tile.toStdString() << ": " << error.toStdString();
    }
    EXPECT_LE(largest, options.CacheBytes);
    EXPECT_GT(FolderBytes(options.CacheDirectory), 7 << 19) << "tiles were kept";
}

// A picture too large for the tiles of its scale is drawn from a coarser zoom within the
// limit of tiles a picture takes, each pixel still showing the tile under it; a map whose
// coarsest zoom needs too many is left out, asks for nothing, and the picture says why.
TEST_F(TileServerMap, LargePicturesTakeACoarserZoomOrSayWhyTheMapIsLeftOut)
{
    const QSize large(4096, 4096);
    auto c = chart(network());
    const ChartViewport vp = c->widget()->viewport(QSizeF(large));
    const int best = MapZoomFor(vp.pixelsPerProjectedMetre(), 0, 19);
    ASSERT_TRUE(MapTilesCovering(vp.projectedToScreen(), QRectF(QPointF(0, 0), QSizeF(large)), best).empty())
        << "the scale's own zoom needs more tiles than a picture takes";
    const QImage image = c->renderImage(large).convertToFormat(QImage::Format_RGB32);
    const int shown = ZoomShown(image);
    EXPECT_EQ(shown, best - 1);
    EXPECT_GT(ExpectTilesUnderPixels(image, vp, shown, TileColour).Pixels, 1000);
    EXPECT_TRUE(c->takeMapWarnings().empty());

    std::vector<std::unique_ptr<TileSource>> layers;
    layers.push_back(std::make_unique<XyzTileSource>(
        XyzTileSource::Options{
            .UrlTemplate = server.urlTemplate(), .Attribution = {}, .MinZoom = best, .MaxZoom = 19, .Overlay = false},
        network()));
    c->setMapSource(std::make_shared<MapSource>(std::move(layers), QStringLiteral("Map tiles: 127.0.0.1")), 5s);
    server.tilesAsked.clear();
    const QImage without = c->renderImage(large).convertToFormat(QImage::Format_RGB32);
    EXPECT_LE(Distance(without.pixel(large.width() / 2 + 7, large.height() / 2 + 7), kSea), 6);
    EXPECT_TRUE(server.tilesAsked.isEmpty());
    const std::vector<std::string> warnings = c->takeMapWarnings();
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0], "The map is left out: this picture needs more than 400 of its tiles even at zoom " +
                               std::to_string(best) +
                               ", the coarsest of 127.0.0.1 (zoom out, or make the picture smaller)");
}

// A picture whose tiles are slow waits as long as it is told, then shows what it has and
// says how many are missing.
TEST_F(TileServerMap, PictureWaitsForItsTilesOnlySoLong)
{
    server.delayMs = 3000;
    auto c = chart(network());
    c->setMapSource(c->widget()->mapSource(), 300ms);
    QElapsedTimer took;
    took.start();
    const QImage image = c->renderImage(kPicture).convertToFormat(QImage::Format_RGB32);
    EXPECT_LT(took.elapsed(), 2000);
    EXPECT_LE(Distance(image.pixel(kPicture.width() / 2 + 7, kPicture.height() / 2 + 7), kSea), 6);
    const std::vector<std::string> warnings = c->takeMapWarnings();
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find("map tiles of the picture did not arrive within 0.3 s"), std::string::npos)
        << warnings[0];
}

// The window asks for its tiles when it is shown and draws them into its cached picture as
// they arrive, piece by piece: the replay's steps never draw that picture whole again for
// them, and what the window shows is what a fresh picture shows.
TEST_F(TileServerMap, WindowDrawsArrivingTilesIntoItsCachedPicture)
{
    server.delayMs = 5;
    ChartApplication c;
    ChartWidget& w = *c.widget();
    w.resize(kPicture);
    c.setMapSource(OpenMap({MapChoice::Kind::UrlTemplate, server.urlTemplate()}, network()));
    double lon = 11.49;
    c.SetCamera(Camera(57.6, lon, 6000, 30), 10);
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    for (int step = 0; step < 40; ++step, lon += 0.0004) {
        c.LoadKmlData(Segment(57.6, lon, 57.6, lon + 0.0004));
        c.SetCamera(Camera(57.6, lon, 6000, 30), 10);
        QTest::qWait(10);
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return !w.mapSource()->loading(); }, 5000));
    QTest::qWait(50);
    EXPECT_EQ(w.trackLayerRedraws(), 1);
    EXPECT_GT(w.mapAreaRedraws(), 0);
    const QImage window = w.grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QImage fresh = w.renderImage(kPicture).convertToFormat(QImage::Format_RGB32);
    int differing = 0;
    for (int y = 0; y < kPicture.height(); ++y)
        for (int x = 0; x < kPicture.width(); ++x)
            differing += Distance(window.pixel(x, y), fresh.pixel(x, y)) > 90;
    EXPECT_LT(differing, kPicture.width() * kPicture.height() / 500);
    const Checked checked = ExpectTilesUnderPixels(window, w.viewport(QSizeF(kPicture)), ZoomShown(fresh), TileColour);
    EXPECT_GT(checked.Pixels, 100);
}

// An MBTiles file counts its rows from the south: each pixel shows the tile under it, the
// metadata's attribution is drawn in the corner, and a scale finer than the file's deepest
// zoom shows that zoom's tiles enlarged. Files that are no tiles of pictures are refused.
TEST(Mbtiles, RowsCountFromTheSouthAndTheMetadataNamesAttributionAndZooms)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("harbour.mbtiles"));
    WriteMbtiles(path, 10, 14, 57.4, 11.0, 57.8, 12.0,
                 {{"attribution", "<a href=\"https://example.org\">&copy; Harbour Charts</a>"},
                  {"format", "png"},
                  {"minzoom", "10"},
                  {"maxzoom", "13"}});
    auto map = OpenMap({MapChoice::Kind::Mbtiles, path});
    EXPECT_EQ(map->attribution().toStdString(), "\u00a9 Harbour Charts");
    EXPECT_EQ(map->minZoom(), 10);
    EXPECT_EQ(map->maxZoom(), 13);

    for (const double range : {30000.0, 1500.0}) {
        ChartApplication c;
        c.setMapSource(map);
        c.SetCamera(Camera(57.6, 11.5, range, 20), 10);
        const ChartViewport vp = c.widget()->viewport(QSizeF(kPicture));
        const int best = MapZoomFor(vp.pixelsPerProjectedMetre(), 0, 19);
        EXPECT_EQ(best > 13, range < 2000) << "the file's tiles are enlarged";
        const QImage image = c.renderImage(kPicture).convertToFormat(QImage::Format_RGB32);
        EXPECT_GT(ExpectTilesUnderPixels(image, vp, std::clamp(best, 10, 13), TileColour).Pixels, 100)
            << "range " << range;
        // The attribution's box, white-ish, in the bottom right corner.
        EXPECT_GT(qGray(image.pixel(kPicture.width() - 4, kPicture.height() - 4)), 200);
    }

    auto failure = [&](const QString& file) -> std::string {
        try {
            OpenMap({MapChoice::Kind::Mbtiles, file});
        } catch (const Error& e) {
            return e.what();
        }
        return "accepted";
    };
    const QString vector = dir.filePath(QStringLiteral("vector.mbtiles"));
    WriteMbtiles(vector, 0, 0, -80, -170, 80, 170, {{"format", "pbf"}});
    const QString empty = dir.filePath(QStringLiteral("empty.mbtiles"));
    WriteMbtiles(empty, 0, -1, 0, 0, 0, 0, {});
    const QString text = dir.filePath(QStringLiteral("text.mbtiles"));
    QFile file(text);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(2000, 'x'));
    file.close();
    const std::pair<QString, const char*> refused[] = {
        {dir.filePath(QStringLiteral("gone.mbtiles")), "gone.mbtiles\": no such file"},
        {vector, "holds vector tiles (format pbf)"},
        {empty, "it holds no tiles"},
        {text, "text.mbtiles\": it is no MBTiles file"},
    };
    for (const auto& [bad, reason] : refused)
        EXPECT_NE(failure(bad).find(reason), std::string::npos) << failure(bad);
}

// Answers the Map menu's dialogs as a user would.
class ScriptedDialogs : public MapMenuDialogs {
public:
    QString askMbtilesFile(QWidget*, const QString& current) override
    {
        lastCurrent = current;
        return file;
    }
    QString askUrlTemplate(QWidget*, const QString& current) override
    {
        lastCurrent = current;
        return url;
    }
    void showError(QWidget*, const QString& message) override { errors.push_back(message); }
    QString file, url, lastCurrent;
    QStringList errors;
};

// First start: OpenStreetMap. Each choice is set on the chart and kept in the settings,
// where the next menu finds it; a cancelled dialog or a choice that cannot be shown keeps
// the map there was, and says why.
TEST(MapMenu, ChoicesReachTheChartAndTheSettings)
{
    QTemporaryDir dir;
    const QString mbtiles = dir.filePath(QStringLiteral("harbour.mbtiles"));
    WriteMbtiles(mbtiles, 10, 10, 57.55, 11.38, 57.65, 11.62, {});
    QSettings settings(dir.filePath(QStringLiteral("Tideplot1.conf")), QSettings::IniFormat);
    auto dialogs = std::make_shared<ScriptedDialogs>();
    const MapMenuOptions options{dialogs, std::make_shared<TileNetwork>(TileNetworkOptions{
                                              .CacheDirectory = dir.filePath(QStringLiteral("cache"))})};
    ChartWidget chart;
    QWidget window;
    QMenu* menu = CreateMapMenu(&chart, settings, &window, options);
    auto action = [&](const char* name) { return menu->findChild<QAction*>(QString::fromLatin1(name)); };
    auto checked = [&] {
        for (QAction* a : menu->actions())
            if (a->isChecked())
                return a->objectName().toStdString();
        return std::string("nothing");
    };
    QStringList texts;
    for (QAction* a : menu->actions())
        if (!a->isSeparator())
            texts.push_back(a->text());
    EXPECT_EQ(texts.join(QLatin1Char('|')).toStdString(),
              "&None|&OpenStreetMap|OpenSea&Map seamarks over OpenStreetMap|MB&Tiles file...|&Custom URL...");
    EXPECT_EQ(checked(), "mapOpenStreetMap");
    ASSERT_TRUE(chart.mapSource());
    EXPECT_EQ(chart.mapSource()->attribution().toStdString(), "\u00a9 OpenStreetMap contributors");

    action("mapOpenSeaMap")->trigger();
    EXPECT_EQ(chart.mapSource()->attribution().toStdString(), "\u00a9 OpenStreetMap contributors, \u00a9 OpenSeaMap");
    dialogs->file = mbtiles;
    action("mapMbtiles")->trigger();
    EXPECT_EQ(chart.mapSource()->description().toStdString(), "harbour.mbtiles");
    dialogs->url = QStringLiteral("https://tiles.example.org/{z}/{x}.png");
    action("mapCustomUrl")->trigger();
    ASSERT_EQ(dialogs->errors.size(), 1);
    EXPECT_TRUE(dialogs->errors[0].contains(QStringLiteral("lacks {y}"))) << dialogs->errors[0].toStdString();
    EXPECT_EQ(checked(), "mapMbtiles");
    dialogs->url.clear(); // cancelled
    action("mapCustomUrl")->trigger();
    EXPECT_EQ(checked(), "mapMbtiles");
    EXPECT_EQ(chart.mapSource()->description().toStdString(), "harbour.mbtiles");
    EXPECT_EQ(ReadMapChoice(settings), (MapChoice{MapChoice::Kind::Mbtiles, mbtiles}));

    dialogs->url = QStringLiteral("https://{s}.tiles.example.org/{z}/{x}/{y}.png");
    action("mapCustomUrl")->trigger();
    EXPECT_TRUE(dialogs->errors.size() == 1) << dialogs->errors.back().toStdString();
    EXPECT_EQ(checked(), "mapCustomUrl");
    dialogs->url = QStringLiteral("https://tiles.example.org/{z}/{x}/{y}.png");
    action("mapCustomUrl")->trigger();
    EXPECT_EQ(chart.mapSource()->description().toStdString(), "tiles.example.org");
    dialogs->file.clear();
    action("mapMbtiles")->trigger();
    EXPECT_EQ(dialogs->lastCurrent, mbtiles) << "the dialog starts at the last file";
    EXPECT_EQ(checked(), "mapCustomUrl");

    // The next start finds the choice; a kept file that is gone leaves no map and one line.
    QSettings reread(settings.fileName(), QSettings::IniFormat);
    ChartWidget next;
    QMenu* nextMenu = CreateMapMenu(&next, reread, &window, options);
    EXPECT_EQ(next.mapSource()->description().toStdString(), "tiles.example.org");
    nextMenu->findChild<QAction*>(QStringLiteral("mapNone"))->trigger();
    EXPECT_FALSE(next.mapSource());
    EXPECT_EQ(ReadMapChoice(reread).kind, MapChoice::Kind::None);

    WriteMapChoice(reread, {MapChoice::Kind::Mbtiles, dir.filePath(QStringLiteral("gone.mbtiles"))});
    ChartWidget third;
    QMenu* thirdMenu = CreateMapMenu(&third, reread, &window, options);
    EXPECT_FALSE(third.mapSource());
    EXPECT_TRUE(third.mapMessage().contains(QStringLiteral("gone.mbtiles\": no such file")))
        << third.mapMessage().toStdString();
    EXPECT_TRUE(thirdMenu->findChild<QAction*>(QStringLiteral("mapNone"))->isChecked());
    EXPECT_EQ(ReadMapChoice(reread).kind, MapChoice::Kind::Mbtiles) << "kept for the next start";
}

/* The world file of a turned chart: the centre of each pixel lies at the Web Mercator metres
 * of its latitude and longitude, x = R lon, y = R ln tan(pi/4 + lat/2) with R = 6378137 m. */
TEST(WorldFile, PixelCentresOfATurnedChartLieAtTheirWebMercatorMetres)
{
    for (const double heading : {0.0, 30.0, 250.0}) {
        const ChartViewport vp{ProjectLatLon(57.6, 11.5), 6000, heading, QSizeF(kPicture)};
        const WorldFile world = WorldFileFor(vp);
        const QTransform toProjected = vp.projectedToScreen().inverted();
        for (const QPoint pixel : {QPoint(0, 0), QPoint(799, 0), QPoint(0, 599), QPoint(400, 300), QPoint(123, 456)}) {
            const LatLon at = UnprojectPoint(toProjected.map(QPointF(pixel) + QPointF(0.5, 0.5)));
            const double lat = at.LatDeg * std::numbers::pi / 180, lon = at.LonDeg * std::numbers::pi / 180;
            const double x = kWebMercatorRadiusMetres * lon;
            const double y = kWebMercatorRadiusMetres * std::log(std::tan(std::numbers::pi / 4 + lat / 2));
            EXPECT_NEAR(world.A * pixel.x() + world.B * pixel.y() + world.C, x, 1e-3) << heading << " " << pixel.x();
            EXPECT_NEAR(world.D * pixel.x() + world.E * pixel.y() + world.F, y, 1e-3) << heading << " " << pixel.y();
        }
        EXPECT_EQ(heading == 0, world.B == 0 && world.D == 0);
        EXPECT_NEAR(world.A * world.E - world.B * world.D, -world.A * world.A - world.D * world.D, 1e-9)
            << "square pixels, north up the picture's rows turned by the heading";
    }
    const QByteArray text = WorldFileText({1.5, -0.25, 0.25, -1.5, 1283000.75, 7865000.25});
    EXPECT_EQ(text.toStdString(), "1.5000000000\r\n-0.2500000000\r\n0.2500000000\r\n-1.5000000000\r\n"
                                  "1283000.7500000000\r\n7865000.2500000000\r\n");
    const std::pair<const char*, const char*> paths[] = {
        {"race.png", "race.pgw"}, {"dir.v2/race", "dir.v2/race.pgw"}, {"a.b.PNG", "a.b.pgw"}};
    for (const auto& [picture, world] : paths)
        EXPECT_EQ(WorldFilePath(QString::fromLatin1(picture)).toStdString(), world);
}

} // namespace
} // namespace tideplot
