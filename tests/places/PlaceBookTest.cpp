// SPDX-License-Identifier: GPL-3.0-or-later
// Places (a name, a note, a set of cells in places.ini), learning one while the user stays, and
// the reminder on arrival that keeps quiet while cells flap.
#include "places/PlaceBook.h"
#include "store/IniFile.h"
#include "tests/fixtures/StoreTestUtil.h"

#include <gtest/gtest.h>

using storetest::ReadFile;
using storetest::ScratchDir;

TEST(PlaceBook, KeepsPlacesBesideTheStore)
{
    ScratchDir dir;
    const std::string store = dir.path() + "/";
    EXPECT_TRUE(ReadPlaceBook(store).empty());
    AddPlaceCells(store, "Café", { "1-2-3-4", "1-2-3-5", "1-2-3-4", "0-0-0-0" });
    AddPlaceCells(store, "Café", { "1-2-3-6" });
    SetPlaceNote(store, "Café", "two lines\nof note");
    AddPlaceCells(store, "Home", { "9-9-9-9" });
    RemovePlaceCells(store, "Café", { "1-2-3-5" });

    const std::vector<NamedPlace> places = ReadPlaceBook(store);
    ASSERT_EQ(places.size(), 2u);
    EXPECT_EQ(places[0].Name, "Café");
    EXPECT_EQ(places[0].Note, "two lines\nof note");
    EXPECT_EQ(places[0].Cells, (std::vector<std::string> { "1-2-3-4", "1-2-3-6" }));
    EXPECT_EQ(PlaceOfCell(places, "9-9-9-9")->Name, "Home");
    EXPECT_EQ(PlaceOfCell(places, "1-2-3-5"), nullptr);
    EXPECT_FALSE(std::filesystem::exists(store + "settings.ini")) << "the store's own file is never touched";

    for (const char* bad : { "", "a]b", "[x", ";x", " x", "x\ny" })
        EXPECT_THROW(AddPlaceCells(store, bad, { "1-2-3-4" }), IniError) << bad;
    EXPECT_TRUE(RemovePlace(store, "home"));
    EXPECT_FALSE(RemovePlace(store, "Home"));
    EXPECT_EQ(ReadPlaceBook(store).size(), 1u);
}

TEST(PlaceBook, LearnsCellsThatServedLongEnough)
{
    PlaceLearner learner;
    // (cell, second): A stays, B serves twice for a while, C once, D twice for a moment.
    const std::pair<const char*, double> stay[]
        = { { "A", 0 }, { "A", 60 }, { "B", 120 }, { "A", 180 }, { "C", 240 }, { "B", 241 }, { "A", 300 },
              { "D", 400 }, { "D", 401 }, { "0-0-0-0", 402 }, { "A", 600 } };
    for (const auto& [cell, at] : stay)
        learner.Observe(cell, at);
    EXPECT_EQ(learner.Learned(), (std::vector<std::string> { "A", "B" }));
}

TEST(PlaceBook, LearnsNeighboursSeenOftenEnough)
{
    PlaceLearner learner;
    // A serves throughout; N is reported beside it all along, M twice a second apart, O once, and
    // A itself once as a neighbour (it stays learned once).
    learner.Observe("A", 0, { "N", "O" });
    learner.Observe("A", 60, { "N", "M" });
    learner.Observe("A", 61, { "M", "A" });
    learner.Observe("A", 300, { "N" });
    EXPECT_EQ(learner.Learned(), (std::vector<std::string> { "A", "N" }));
}

TEST(PlaceBook, OneReminderPerArrival)
{
    ArrivalWatch watch(300);
    watch.Update({ NamedPlace { "Café", "coffee", { "A", "B" } }, NamedPlace { "Park", "", { "P" } } },
        { { "K", "kiosk" }, { "P", "the pond" } });
    struct Step {
        const char* cell;
        time_t at;
        const char* told; // title of the reminder, or nullptr
    };
    const Step route[] = {
        { "X", 0, nullptr }, // a cell without a note
        { "A", 60, "Café" }, { "B", 120, nullptr }, { "A", 180, nullptr }, // flapping inside the place
        { "X", 240, nullptr }, { "A", 300, nullptr }, { "0-0-0-0", 360, nullptr },
        { "B", 420, nullptr }, // at its edge
        { "K", 480, "K" }, { "A", 540, nullptr }, // a call moved it away for a moment
        { "X", 600, nullptr }, { "X", 700, nullptr }, { "X", 800, nullptr },
        { "X", 900, nullptr }, // really left
        { "B", 960, "Café" }, { "P", 1000, "Park" }, // a place without a note tells its cell's note
    };
    for (const Step& s : route) {
        const std::optional<Arrival> told = watch.Observe(s.cell, s.at);
        EXPECT_EQ(told ? told->Title : "", s.told ? s.told : "") << s.cell << " at " << s.at;
        if (told && std::string(s.cell) == "P") {
            EXPECT_EQ(told->Note, "the pond");
        }
    }
}
