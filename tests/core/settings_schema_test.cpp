/*
 * Holds the settings schema to the defaults, control ranges and page layout the application relies
 * on. The schema's "styles" rows describe the settings and, where there is one, the control that
 * edits them; its "form" groups place controls on the page by id. The tests build the defaults
 * from the schema and compare them with a written-out document, then walk the rows and groups to
 * check that they agree. The last test feeds the resulting style sections to the store's merge.
 */
#include "core/settings_schema.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "core/store.hpp"

using app::json;

namespace {

// The defaults document as it stood when it was a literal of the store: the schema must build
// this very document, key for key and in this order, or every stored settings file would come
// back in another shape. The two model ids are empty: the model catalogue names them.
constexpr const char* kDefaultsAsWritten = R"({
  "styles": {
    "reference": {
      "fontFamily": "Georgia", "fontSize": 32, "color": "#ffffff", "textAlign": "center",
      "topPercent": 12, "leftPercent": 50, "widthPercent": 70, "heightPercent": 18,
      "colorAlpha": 100, "fontWeight": 400,
      "shadowEnabled": false, "shadowColor": "#000000", "shadowColorAlpha": 80, "shadowBlur": 4,
      "shadowOffsetX": 2, "shadowOffsetY": 2,
      "outlineEnabled": false, "outlineColor": "#000000", "outlineColorAlpha": 100, "outlineWidth": 1
    },
    "scripture": {
      "fontFamily": "Georgia", "fontSize": 40, "color": "#ffffff", "textAlign": "center",
      "lineHeight": 1.45, "topPercent": 28, "leftPercent": 50, "widthPercent": 85, "heightPercent": 52,
      "fitToBox": false, "jesusWordsEnabled": false, "jesusWordsColor": "#c0392b",
      "jesusWordsColorAlpha": 100, "colorAlpha": 100, "fontWeight": 400,
      "shadowEnabled": false, "shadowColor": "#000000", "shadowColorAlpha": 80, "shadowBlur": 4,
      "shadowOffsetX": 2, "shadowOffsetY": 2,
      "outlineEnabled": false, "outlineColor": "#000000", "outlineColorAlpha": 100, "outlineWidth": 1
    },
    "background": {
      "color": "#111111", "colorAlpha": 100, "imagePath": "", "imageMode": "cover", "imageScale": 100,
      "imageOpacity": 100, "imageBlur": 0, "imageHue": 0, "imageBrightness": 100, "imageSaturate": 100
    },
    "output": { "width": 1920, "height": 1080, "displayId": null, "chroma": false, "ndi": false },
    "transitions": { "intro": "fade", "outro": "fade", "durationMs": 450 },
    "ui": {
      "themeId": "sanctuary", "panelBg": "#1a2332", "panelBgAlpha": 100, "cardBg": "#2a3548",
      "cardBgAlpha": 100, "accent": "#c9a227", "accentAlpha": 100, "surfaceBg": "#0f1419",
      "surfaceBgAlpha": 100, "listHighlightBg": "#c9a227", "listHighlightBgAlpha": 100,
      "listHighlightText": "#ffffff", "searchHighlightBg": "#fde047", "searchHighlightBgAlpha": 100,
      "searchHighlightText": "#1e293b", "border": "#3d4a5c", "cardHover": "#354560",
      "text": "#f1f5f9", "textMuted": "#94a3b8", "inputBg": "#1a2332", "previewBg": "#0a0a0a",
      "accentGradientMid": "#e8c547", "accentGradientEnd": "#f0d875", "accentMuted": "#e8d48a",
      "animateHighlightedText": false, "animateHighlightedTextLineByLine": false,
      "showLayoutGuides": false
    }
  },
  "state": {
    "translationId": "eng_kjv",
    "comparisonEnabled": false,
    "comparisonLayout": "horizontal",
    "comparisonTranslationIds": ["eng_kjv"],
    "comparisonAutoResizeFonts": true,
    "audioInputEnabled": false,
    "audioInputDeviceId": "",
    "audioInputDeviceLabel": "",
    "audioInputDeviceGroupId": "",
    "audioInputSensitivity": 100,
    "audioReadSearchEnabled": false,
    "audioReadScriptureEnabled": false,
    "audioVoiceSearchEnabled": false,
    "audioShowRecognitionPanel": false,
    "sttProvider": "stt-auto",
    "offlineCompactMode": false,
    "sttModel": "",
    "localSttPort": 9090,
    "llmProvider": "llm-auto",
    "llmModel": "",
    "localLlmPort": 9091,
    "aiTranscriptionStrictness": 50,
    "aiFollowReading": false,
    "aiConversational": false,
    "aiSessionSummaryEnabled": false,
    "aiNotesPanelEnabled": true,
    "aiTtsEnabled": false,
    "aiAutoProjection": true,
    "lastBookId": "GEN",
    "lastChapter": 1,
    "lastVerse": 1,
    "goStraightToLive": false,
    "showTranslationShortNameInReference": false,
    "showSectionHelpIcons": false,
    "leftPanelWidthPercent": 58,
    "scriptureListFontScale": 100,
    "history": [],
    "aiSearchHistory": [],
    "savedCompiledNotes": [],
    "activeCompiledNoteId": null
  }
})";

const json& rows() { return app::settings_schema().at("styles"); }

// Searches the rows in order and returns a copy of the first control with this id, or JSON null
// when there is none. Callers must check for an object before they read fields from it.
json control(const std::string& id) {
  for (const auto& row : rows()) {
    if (row.contains("control") && row["control"]["id"] == id) return row["control"];
  }
  return nullptr;
}

}  // namespace

TEST(SettingsSchema, BuildsTheDefaultsDocumentKeyForKeyInItsOrder) {
  json written = json::parse(kDefaultsAsWritten);
  // dump() compares the order of the keys too, which == on ordered_json also does; the text
  // shows where they differ.
  EXPECT_EQ(app::defaults_from_schema(app::settings_schema()).dump(1), written.dump(1));
  // The defaults the store hands out must match as well, so that building from the schema and
  // asking the store cannot drift apart.
  EXPECT_EQ(app::default_settings().dump(1), written.dump(1));
}

TEST(SettingsSchema, TheEmbeddedSchemaIsTheFileMaintainersEdit) {
  // Binary mode keeps line endings as they are, because the embedded text is compared byte for
  // byte.
  std::ifstream in(SELVANE_SETTINGS_SCHEMA_JSON, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  // A file that cannot be opened also leaves the text empty, so a wrong path stops here with a
  // plain failure instead of a long text difference.
  ASSERT_FALSE(text.str().empty());
  EXPECT_EQ(app::settings_schema_text(), text.str());
}

TEST(SettingsSchema, ControlsKeepTheirRangesStepsAndUnits) {
  struct Case {
    const char* id;
    const char* kind;
    double min, max, step;
    const char* unit;
  };
  // Each row gives id, kind, min, max, step and unit. Steps may be fractions: an outline width
  // runs from 0 to 8 by 0.5, and the line height from 0.8 to 3 by 0.05.
  const Case cases[] = {
      {"output-width", "number", 2, 8192, 1, ""},    {"output-height", "number", 2, 8192, 1, ""},
      {"ref-top", "range", 0, 100, 1, "%"},          {"ref-left", "range", 0, 100, 1, "%"},
      {"ref-width", "range", 10, 100, 1, "%"},       {"ref-height", "range", 5, 100, 1, "%"},
      {"scr-top", "range", 0, 100, 1, "%"},          {"scr-height", "range", 5, 100, 1, "%"},
      {"ref-size", "number", 8, 400, 1, ""},         {"scr-size", "number", 8, 400, 1, ""},
      {"ref-color-alpha", "range", 0, 100, 1, "%"},  {"scr-shadow-color-alpha", "range", 0, 100, 1, "%"},
      {"ref-shadow-blur", "range", 0, 40, 1, "px"},  {"scr-shadow-offset-x", "range", -30, 30, 1, "px"},
      {"ref-shadow-offset-y", "range", -30, 30, 1, "px"},
      {"ref-outline-width", "range", 0, 8, 0.5, "px"}, {"scr-outline-width", "range", 0, 8, 0.5, "px"},
      {"scr-line-height", "number", 0.8, 3, 0.05, ""},
      {"scr-jesus-words-color-alpha", "range", 0, 100, 1, "%"},
      {"ui-panel-bg-alpha", "range", 0, 100, 1, "%"}, {"ui-search-highlight-bg-alpha", "range", 0, 100, 1, "%"},
      {"transition-duration", "range", 150, 1500, 50, "ms"},
      {"bg-color-alpha", "range", 0, 100, 1, "%"},   {"bg-image-scale", "range", 50, 200, 1, "%"},
      {"bg-image-opacity", "range", 0, 100, 1, "%"}, {"bg-image-blur", "range", 0, 30, 0.5, "px"},
      {"bg-image-hue", "range", 0, 360, 1, "deg"},   {"bg-image-brightness", "range", 0, 200, 1, "%"},
      {"bg-image-saturate", "range", 0, 200, 1, "%"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    json found = control(c.id);
    // A missing id gives null, and this stops the case before the lookups below would index into
    // it.
    ASSERT_TRUE(found.is_object());
    EXPECT_EQ(found["kind"], c.kind);
    // Reading as double lets the schema write 2 or 2.0 for the same limit. Exact comparison works
    // for steps such as 0.05 too, since both sides are the nearest double to the same decimal.
    EXPECT_EQ(found["min"].get<double>(), c.min);
    EXPECT_EQ(found["max"].get<double>(), c.max);
    EXPECT_EQ(found["step"].get<double>(), c.step);
    // A control without a unit counts as having an empty one, which is how the plain number fields
    // are listed above.
    EXPECT_EQ(found.value("unit", ""), c.unit);
  }
}

TEST(SettingsSchema, EveryControlHasOneIdAndOnePlaceOnThePage) {
  // Three sets are filled on the first walks: all control ids, the ids placed by a form group, and
  // the ids of colour controls. The last walk reads them, so it has to come after both others.
  std::set<std::string> ids, placed, colours;
  for (const auto& row : rows()) {
    // A row may describe a setting that no control edits; such rows have no id to check.
    if (!row.contains("control")) continue;
    const json& c = row["control"];
    std::string id = c.at("id");
    // insert reports false in its second member when the id is already there, which is how a
    // duplicate shows.
    EXPECT_TRUE(ids.insert(id).second) << id << " names two controls";
    EXPECT_FALSE(c.value("label", "").empty()) << id << " has no label";
    // A control must say where its form value falls back to, with one of three words. A missing
    // field reads as empty and fails, so a new control cannot leave it out.
    std::string fallback = c.value("formFallback", "");
    EXPECT_TRUE(fallback == "default" || fallback == "stored" || fallback == "derived") << id;
    if (c["kind"] == "color") colours.insert(id);
  }
  for (const auto& group : app::settings_schema().at("form")) {
    for (const auto& id : group.at("controls")) {
      // This direction catches a group that still lists an id after its control was renamed or
      // removed.
      EXPECT_TRUE(ids.count(id)) << id << " in group " << group["group"] << " is no control";
      EXPECT_TRUE(placed.insert(id).second) << id << " is placed twice";
    }
  }
  // An opacity slider sits in the row of its colour; every other control is placed by a group.
  for (const auto& row : rows()) {
    if (!row.contains("control")) continue;
    const json& c = row["control"];
    if (c.contains("pairedWith")) {
      // The partner must be a colour control, not just any existing id.
      EXPECT_TRUE(colours.count(c["pairedWith"])) << c["id"] << " is paired with no colour control";
      // Listing a paired control in a group as well would give it two places on the page.
      EXPECT_FALSE(placed.count(c["id"])) << c["id"];
    } else {
      // A control that is neither paired nor listed in a group has no place on the form, so adding
      // one to the rows means adding its id to a group too.
      EXPECT_TRUE(placed.count(c["id"])) << c["id"] << " is in no group of the form";
    }
  }
}

TEST(SettingsSchema, TheStyleSectionsAreTheOnesTheStoreMergesOneLevelDeep) {
  json base = app::default_settings()["styles"];
  json patch = json::object();
  // The JSON library reads a list of pairs that start with a string as an object, so each
  // section's patch is {"extra": 1}.
  for (auto it = base.begin(); it != base.end(); ++it) patch[it.key()] = {{"extra", 1}};
  json merged = app::merge_sections(base, patch);
  for (auto it = base.begin(); it != base.end(); ++it) {
    SCOPED_TRACE(it.key());
    // Merging keeps the old keys and adds the new one: "transitions" has three keys and must end
    // with four. Had the patch replaced the section, one key would be left.
    EXPECT_EQ(merged[it.key()].size(), it->size() + 1);
  }
}
