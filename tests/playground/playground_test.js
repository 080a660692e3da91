// The playground page in headless Chromium against a velnor-serve started
// here on a free loopback port. Run by run.sh, which provides playwright-core
// (NODE_PATH), the service (VELNOR_SERVE) and the screenshot path.
"use strict";

const { test, before, after } = require("node:test");
const assert = require("node:assert/strict");
const { spawn } = require("node:child_process");
const fs = require("node:fs");
const os = require("node:os");
const path = require("node:path");
const { chromium } = require("playwright-core");

const SERVE = process.env.VELNOR_SERVE;
const SCREENSHOT = process.env.VELNOR_SCREENSHOT;

// Chromium from PATH or CHROMIUM; flags for a machine without a network.
function chromiumPath() {
  if (process.env.CHROMIUM) return process.env.CHROMIUM;
  for (const dir of (process.env.PATH || "").split(path.delimiter)) {
    const candidate = path.join(dir, "chromium");
    if (fs.existsSync(candidate)) return candidate;
  }
  throw new Error("chromium not found on PATH (set CHROMIUM)");
}
const FLAGS = ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
  "--disable-background-networking", "--disable-component-update", "--disable-sync"];
if (process.getuid?.() === 0) FLAGS.push("--no-sandbox");

const NAMES = [
  "The.Silent.Harbor.2019.1080p.BluRay.x264.DTS-HD.MA.5.1-GROUP",
  "Тихая гавань / The Silent Harbor (Сезон 1, Серии 1-8 из 10) (2020) WEB-DL 1080p | Rus, Eng",
  "[SubsGroup] Hoshi no Kakera - 05 [1080p][ABCD1234].mkv",
];

let service;
let base;
let context;
let page;
let userData;
const foreign = [];

function startService() {
  return new Promise((resolve, reject) => {
    const child = spawn(SERVE, ["--listen", "127.0.0.1:0", "--threads", "2"],
                        { stdio: ["ignore", "ignore", "pipe"] });
    let err = "";
    const timer = setTimeout(() => reject(new Error("velnor-serve did not start: " + err)), 60000);
    child.stderr.on("data", (d) => {
      err += d;
      const m = /listening on (http:\/\/\S+:\d+) /.exec(err);
      if (m) { clearTimeout(timer); resolve({ child, url: m[1] }); }
    });
    child.on("exit", (code) => { clearTimeout(timer); reject(new Error("exited " + code + ": " + err)); });
  });
}

before(async () => {
  ({ child: service, url: base } = await startService());
  userData = fs.mkdtempSync(path.join(os.tmpdir(), "velnor-chromium-"));
  context = await chromium.launchPersistentContext(userData, {
    executablePath: chromiumPath(), headless: true, args: FLAGS,
    viewport: { width: 1000, height: 760 },
  });
  // The page is self-contained: anything it asks of another host is refused
  // and recorded.
  await context.route("**/*", (route) => {
    const url = route.request().url();
    if (url.startsWith(base + "/")) return route.continue();
    foreign.push(url);
    return route.abort();
  });
  page = context.pages()[0] || await context.newPage();
  page.setDefaultTimeout(15000);
});

after(async () => {
  if (context) await context.close();
  if (userData) fs.rmSync(userData, { recursive: true, force: true });
  if (service && service.exitCode === null) {
    const exited = new Promise((resolve) => service.on("exit", (code) => resolve(code)));
    service.kill("SIGTERM");
    assert.equal(await exited, 0);
  }
});

// What the page shows for one stretch type of one result.
async function stretch(card, field) {
  const s = card.locator(`.stretch[data-field="${field}"]`).first();
  return { text: await s.textContent(), colour: await s.evaluate((e) => getComputedStyle(e).backgroundColor), element: s };
}

test("names typed and parsed are drawn with coloured stretches and a table", async () => {
  await page.goto(base + "/");
  await page.fill("#names", NAMES.join("\n"));
  await page.click("#parse");
  await page.locator(".result").nth(NAMES.length - 1).waitFor({ timeout: 30000 });
  const cards = page.locator(".result");
  assert.equal(await cards.count(), NAMES.length);
  assert.match(await page.textContent("#status"), /3 names parsed/);

  // Byte offsets of a name in Cyrillic script land on the right characters.
  const cyrillic = cards.nth(1);
  const title = await stretch(cyrillic, "title");
  assert.equal(title.text, "The Silent Harbor");
  assert.equal((await stretch(cyrillic, "alternative_titles")).text, "Тихая гавань");
  const year = await stretch(cyrillic, "year");
  assert.equal(year.text, "2020");
  assert.equal((await stretch(cyrillic, "languages")).text, "Rus");
  // The whole name is drawn, every character once.
  assert.equal(await cyrillic.locator(".name").textContent(), NAMES[1]);

  // Colours follow the legend; different types differ.
  const legendColour = (group) => page.locator(`#legend [data-group="${group}"] i`)
    .evaluate((e) => getComputedStyle(e).backgroundColor);
  assert.equal(title.colour, await legendColour("title"));
  assert.equal(year.colour, await legendColour("date"));
  assert.notEqual(title.colour, year.colour);
  const anime = cards.nth(2);
  assert.equal((await stretch(anime, "release_group")).text, "SubsGroup");
  assert.equal((await stretch(anime, "crc32")).text, "ABCD1234");
  assert.equal((await stretch(cards.nth(0), "resolution")).text, "1080p");

  // Hovering a stretch shows its type, value and confidence.
  const tip = page.locator("#tip");
  await (await stretch(cards.nth(0), "title")).element.hover();
  await tip.waitFor({ state: "visible" });
  assert.match(await tip.textContent(), /^title: The Silent Harbor \(confidence \d+\.\d %\)$/);
  if (SCREENSHOT) await page.screenshot({ path: SCREENSHOT });
  await title.element.hover();
  await tip.waitFor({ state: "visible" });
  assert.match(await tip.textContent(), /^title: The Silent Harbor \(confidence \d+\.\d %\)$/);

  // The record's fields as a table.
  const row = (card, key) => card.locator(`tr[data-key="${key}"] td`).textContent();
  assert.equal(await row(cyrillic, "title"), "The Silent Harbor");
  assert.equal(await row(cyrillic, "year"), "2020");
  assert.equal(await row(cyrillic, "languages"), "rus, eng");
  assert.equal(await row(anime, "crc32"), "ABCD1234");
  assert.equal(await cyrillic.locator("tr[data-key=input]").count(), 0);
});

test("every field is shown when asked for, and errors of the service are shown", async () => {
  await page.fill("#names", NAMES[0]);
  await page.check("#all");
  await page.click("#parse");
  await page.locator(".result tr[data-key=episode_title]").waitFor({ timeout: 30000 });
  assert.equal(await page.locator(".result tr[data-key=episode_title] td").textContent(), "—");
  await page.uncheck("#all");
  await page.fill("#names", "   \n  ");
  await page.click("#parse");
  assert.match(await page.textContent("#status"), /Type a name first/);
});

test("the page fits a phone-sized screen and loads nothing from elsewhere", async () => {
  await page.setViewportSize({ width: 390, height: 844 });
  await page.click("#examples");
  await page.locator(".result").nth(5).waitFor({ timeout: 30000 });
  const overflow = await page.evaluate(() => document.documentElement.scrollWidth - window.innerWidth);
  assert.ok(overflow <= 0, `the page is ${overflow} px wider than the screen`);
  if (SCREENSHOT) await page.screenshot({ path: SCREENSHOT.replace(/\.png$/, "-phone.png") });
  assert.deepEqual(foreign, []);
});
