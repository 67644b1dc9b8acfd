// The global style sheets as the program embeds them, in the real program's
// WebKitGTK view, on the interface kit's fixture pages (the ones Chromium
// checks): window main, sized to each breakpoint, shows the fixture in place
// of its page, and the layout the breakpoint gives is read back.

#include "program_fixture.hpp"

namespace {

const fs::path kStyleFixtures = fs::path(QUILLORA_WEB_SOURCE) / "e2e" / "fixtures" / "styles";

class Styles : public Program {
protected:
    // Shows each {fixture, width, height} in turn and runs `measure` (an
    // object expression over `box(selector)`, an element's rectangle and
    // layout) on it; answers the list of its values.
    Json measure(const std::vector<std::tuple<std::string, int, int>>& views, const std::string& measure) {
        Json pages = Json::array();
        for (const auto& [fixture, width, height] : views)
            pages.push_back({{"html", read_file(kStyleFixtures / (fixture + ".html"))}, {"width", width}, {"height", height}});
        std::ofstream(hooks() / "main.blank").flush();
        const Json out = run_in_main(*this, "const pages = " + pages.dump() + R"JS(;
            const host = window.__QUILLORA_HOST__;
            const until = async (f) => { for (let i = 0; i < 200 && !f(); i++) await new Promise((ok) => setTimeout(ok, 25)); };
            // The style sheets the program's own main page links, once.
            const index = new DOMParser().parseFromString(await (await fetch('/index.html')).text(), 'text/html');
            // The main sheet waits in an inert template until the boot frame has painted: take it from there too.
            const links = [...index.querySelectorAll('link[rel="stylesheet"]'),
                           ...[...index.querySelectorAll('template')].flatMap((t) => [...t.content.querySelectorAll('link[rel="stylesheet"]')])];
            for (const link of links) {
              const sheet = document.createElement('link');
              sheet.rel = 'stylesheet';
              sheet.href = new URL(link.getAttribute('href'), location.origin + '/').href;
              const ready = new Promise((ok) => sheet.addEventListener('load', ok, { once: true }));
              document.head.appendChild(sheet);
              await ready;
            }
            // The window is the viewport: sizes below its usual minimum are allowed here.
            await host.invoke('plugin:window|set_min_size', { value: null });
            const out = [];
            for (const page of pages) {
              await host.invoke('plugin:window|set_size', { width: page.width, height: page.height });
              await until(() => window.innerWidth === page.width && window.innerHeight === page.height);
              const fixture = new DOMParser().parseFromString(page.html, 'text/html');
              for (const name of ['data-theme', 'data-platform', 'lang'])
                document.documentElement.setAttribute(name, fixture.documentElement.getAttribute(name) ?? '');
              document.body.innerHTML = fixture.body.innerHTML;
              await new Promise((ok) => requestAnimationFrame(() => requestAnimationFrame(ok)));
              const doc = document;
              const box = (selector) => {
                const el = doc.querySelector(selector);
                const r = el.getBoundingClientRect();
                return { x: r.x, y: r.y, width: r.width, height: r.height, right: r.right, bottom: r.bottom,
                         shown: r.width > 0 && r.height > 0 && getComputedStyle(el).visibility !== 'hidden',
                         position: getComputedStyle(el).position, zIndex: getComputedStyle(el).zIndex };
              };
              out.push({ viewport: [window.innerWidth, window.innerHeight], ...()JS" + measure + R"JS() });
            }
            return out;
        )JS");
        // Each fixture was measured at its breakpoint's size.
        for (std::size_t i = 0; i < views.size() && i < out.size(); ++i)
            EXPECT_EQ(out[i]["viewport"], (Json{std::get<1>(views[i]), std::get<2>(views[i])})) << out.dump();
        return out;
    }
};

}  // namespace

TEST_F(Styles, SidebarBecomesAnIconRailAt900Pixels) {
    const Json r = measure({{"frame", 1200, 800}, {"frame", 900, 800}},
                           "{ sidebar: box('.workspace-sidebar').width, label: box('#nav-today .workspace-nav-label').shown }");
    ASSERT_EQ(r.size(), 2u) << r.dump();
    EXPECT_GT(r[0]["sidebar"].get<double>(), 64) << r.dump();
    EXPECT_EQ(r[0]["label"], true) << r.dump();
    EXPECT_EQ(r[1]["sidebar"], 64) << r.dump();
    EXPECT_EQ(r[1]["label"], false) << r.dump();
}

TEST_F(Styles, TodaySideColumnStandsBesideTheListAndGoesBelowAt1099Pixels) {
    const Json r = measure({{"frame", 1200, 800}, {"frame", 1099, 800}},
                           "{ main: box('#today-main'), aside: box('#aside') }");
    ASSERT_EQ(r.size(), 2u) << r.dump();
    EXPECT_GT(r[0]["aside"]["x"].get<double>(), r[0]["main"]["right"].get<double>()) << r.dump();
    EXPECT_GE(r[0]["aside"]["width"].get<double>(), 260) << r.dump();
    EXPECT_EQ(r[0]["aside"]["position"], "sticky");
    EXPECT_GE(r[1]["aside"]["y"].get<double>(), r[1]["main"]["bottom"].get<double>()) << r.dump();
    EXPECT_EQ(r[1]["aside"]["position"], "static");
}

TEST_F(Styles, InspectorIsAColumnAt1100PixelsAndADrawerAt1000) {
    const Json r = measure({{"inspector", 1100, 700}, {"inspector", 1000, 700}, {"inspector", 759, 700}},
                           "{ inspector: box('#inspector'), ws: box('#ws') }");
    ASSERT_EQ(r.size(), 3u) << r.dump();
    const Json& column = r[0]["inspector"];
    EXPECT_EQ(column["width"], 360) << r.dump();
    EXPECT_GT(column["x"].get<double>(), r[0]["ws"]["right"].get<double>()) << r.dump();
    EXPECT_EQ(column["position"], "sticky");
    const Json& drawer = r[1]["inspector"];
    EXPECT_EQ(drawer["position"], "fixed") << r.dump();
    EXPECT_EQ(drawer["zIndex"], "90");
    EXPECT_EQ(drawer["y"], 44);
    EXPECT_EQ(drawer["width"], 380);
    EXPECT_EQ(drawer["right"], 1000);
    EXPECT_EQ(drawer["bottom"], 700);
    EXPECT_EQ(r[2]["inspector"]["shown"], false) << r.dump();
}

// Beside the quick actions (Start focus, Complete, close) the inspector's heading keeps a
// one-word title on one line; the actions wrap beside it instead.
// With a long title the title wraps at its words and no action's label breaks inside itself.
TEST_F(Styles, InspectorHeadingKeepsAShortTitleWholeBesideItsQuickActions) {
    const Json r = measure({{"inspector", 1100, 700}}, R"JS((() => {
        const title = doc.querySelector('#heading-title');
        const labels = () => [...doc.querySelectorAll('#quick .tw-secondary')].map((b) => b.getBoundingClientRect().height);
        const short = { title: box('#heading-title'), quick: box('#quick'), labels: labels() };
        title.textContent = 'Quarterly planning review with the whole extended team';
        return { short, long: { title: box('#heading-title'), labels: labels() }, inspector: box('#inspector'),
                 line: parseFloat(getComputedStyle(title).fontSize) * 1.6 };
    })())JS");
    ASSERT_EQ(r.size(), 1u) << r.dump();
    const Json& v = r[0];
    const Json& s = v["short"];
    EXPECT_LT(s["title"]["height"].get<double>(), v["line"].get<double>()) << v.dump();
    EXPECT_LE(s["title"]["right"].get<double>(), s["quick"]["x"].get<double>()) << v.dump();
    EXPECT_LE(s["quick"]["right"].get<double>(), v["inspector"]["right"].get<double>()) << v.dump();
    for (const Json& labels : {s["labels"], v["long"]["labels"]}) {
        ASSERT_EQ(labels.size(), 2u) << v.dump();
        for (const Json& height : labels) EXPECT_LE(height.get<double>(), 36) << v.dump();
    }
}

// In the 640px dialog, a section's form grid has two columns: a checklist item and a custom
// rule's day buttons take its whole width instead of being squeezed into (or spilling out of) one.
TEST_F(Styles, EditorChecklistRowAndMonthDaysFitTheDialogsForm) {
    const Json r = measure({{"editor", 1280, 800}}, R"JS({
        checklistGrid: box('#checklist-grid'), title: box('#cl-title'), remove: box('#cl-remove'),
        repeatGrid: box('#repeat-grid'), days: box('#date-picker')
    })JS");
    ASSERT_EQ(r.size(), 1u) << r.dump();
    const Json& v = r[0];
    EXPECT_GT(v["title"]["width"].get<double>(), v["checklistGrid"]["width"].get<double>() / 2) << v.dump();
    EXPECT_LE(v["remove"]["right"].get<double>(), v["checklistGrid"]["right"].get<double>()) << v.dump();
    EXPECT_GE(v["days"]["x"].get<double>(), v["repeatGrid"]["x"].get<double>()) << v.dump();
    EXPECT_LE(v["days"]["right"].get<double>(), v["repeatGrid"]["right"].get<double>()) << v.dump();
}

// The tools forms give every control one fixed height. WebKitGTK draws a select's text inside
// padding of its own, so the height must hold what the select needs for its text: the height it
// takes when left to size itself.
TEST_F(Styles, ToolsFormSelectHoldsItsTextInTheFormsHeight) {
    const Json r = measure({{"cards", 1280, 900}}, R"JS({
        given: box('#tool-mode').height,
        needed: (() => {
          const select = doc.querySelector('#tool-mode');
          select.style.setProperty('height', 'auto', 'important');
          select.style.setProperty('min-height', '0', 'important');
          const height = select.getBoundingClientRect().height;
          select.style.removeProperty('height');
          select.style.removeProperty('min-height');
          return height;
        })(),
      })JS");
    ASSERT_EQ(r.size(), 1u) << r.dump();
    EXPECT_EQ(r[0]["given"], 40) << r.dump();
    EXPECT_LE(r[0]["needed"].get<double>(), 40) << r.dump();
}

// The companion is the whole page of a 180 × 210 window: its strip, mascot, line and button all
// show inside it, in English and in Chinese, with nothing to scroll.
TEST_F(Styles, CompanionFitsItsWindowWithoutScrolling) {
    const std::string fit = R"JS((() => {
        const companion = doc.querySelector('#companion');
        doc.body.replaceChildren(companion);
        companion.removeAttribute('style');
        const fits = (lang, line, open) => {
          doc.documentElement.lang = lang;
          companion.querySelector('p').textContent = line;
          companion.querySelector('button').textContent = open;
          return { top: box('.workspace-companion-drag').y, bottom: box('#companion button').bottom,
                   scroll: doc.scrollingElement.scrollHeight, height: box('#companion').height };
        };
        return { en: fits('en', '3 left today', 'Open Quillora'), zh: fits('zh-TW', '今天還有 3 件', '打開 Quillora') };
      })())JS";
    const Json r = measure({{"companion", 180, 210}}, fit);
    ASSERT_EQ(r.size(), 1u) << r.dump();
    for (const char* lang : {"en", "zh"}) {
        const Json& m = r[0][lang];
        EXPECT_EQ(m["height"], 210) << lang << " " << r.dump();
        EXPECT_GE(m["top"].get<double>(), 0) << lang << " " << r.dump();
        EXPECT_LE(m["bottom"].get<double>(), 210) << lang << " " << r.dump();
        EXPECT_LE(m["scroll"].get<double>(), 210) << lang << " " << r.dump();
    }
}
