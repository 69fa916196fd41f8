// The map chosen and its tiles worked out apart from the chart, MBTiles files made by the
// test, the Map menu, and the world file that places a picture.
#include "mapfixture.h"

namespace tideplot {
namespace {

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
    const XyzTileSource source({.UrlTemplate = QStringLiteral("https://{s}.tiles.example.org/{z}/{x}/{y}.png"),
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
