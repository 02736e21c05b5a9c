// Checks the ads' web pages in Debian's Firefox, headless, over WebDriver BiDi:
//   node check_site.mjs SITE_DIR ARTEFACT_DIR EXPECTED.json
// EXPECTED maps each page's file name to texts its visible text must hold. Every page
// is loaded at 375 and 1280 px, light and dark: no console message, no page error, no
// script element, nothing wider than the window, every local link resolving to a
// file; a screenshot of each goes to ARTEFACT_DIR. Prints "N pages checked".
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import puppeteer from 'puppeteer-core';

const [siteDir, artefactDir, expectedFile] = process.argv.slice(2);
const expected = JSON.parse(fs.readFileSync(expectedFile, 'utf8'));
fs.mkdirSync(artefactDir, { recursive: true });
const failures = [];
const fail = (what) => failures.push(what);

// Over BiDi the colour scheme cannot be emulated: each scheme gets a browser whose
// pages are told to prefer it.
const schemeOverride = { dark: 0, light: 1 };
let checked = 0;
const backgrounds = {};
for (const scheme of ['light', 'dark']) {
  const browser = await puppeteer.launch({
    browser: 'firefox',
    executablePath: process.env.FIREFOX || '/usr/bin/firefox-esr',
    headless: true,
    extraPrefsFirefox: {
      'layout.css.prefers-color-scheme.content-override': schemeOverride[scheme],
    },
  });
  try {
    const page = await browser.newPage();
    const messages = [];
    page.on('console', (m) => messages.push(`console ${m.type()}: ${m.text()}`));
    page.on('pageerror', (e) => messages.push(`page error: ${e.message}`));
    for (const width of [375, 1280]) {
      await page.setViewport({ width, height: 900 });
      for (const [file, texts] of Object.entries(expected)) {
        const where = `${file} at ${width} px, ${scheme}`;
        messages.length = 0;
        const url = pathToFileURL(path.join(siteDir, file)).href;
        const response = await page.goto(url, { waitUntil: 'load' });
        if (response && !response.ok()) fail(`${where}: not loaded`);
        const seen = await page.evaluate(() => ({
          text: document.body.innerText,
          charset: document.characterSet,
          scripts: document.querySelectorAll('script').length,
          width: document.documentElement.scrollWidth,
          links: [...document.querySelectorAll('a[href]')].map((a) => a.href),
          background: getComputedStyle(document.body).backgroundColor,
        }));
        if (seen.charset !== 'UTF-8') fail(`${where}: character set ${seen.charset}`);
        if (seen.scripts !== 0) fail(`${where}: ${seen.scripts} script elements`);
        if (seen.width > width) fail(`${where}: ${seen.width} px wide`);
        for (const t of texts) {
          if (!seen.text.includes(t)) fail(`${where}: no text ${JSON.stringify(t)}`);
        }
        for (const href of seen.links) {
          if (!href.startsWith('file:')) continue;
          const target = fileURLToPath(href.split('#')[0]);
          if (!fs.existsSync(target)) fail(`${where}: link to missing ${target}`);
        }
        for (const m of messages) fail(`${where}: ${m}`);
        backgrounds[scheme] = seen.background;
        const shot = `${path.basename(file, '.html')}-${width}-${scheme}.png`;
        await page.screenshot({ path: path.join(artefactDir, shot), fullPage: true });
        checked++;
      }
    }
  } finally {
    await browser.close();
  }
}
if (backgrounds.light === backgrounds.dark) fail('the dark pages look like the light ones');
for (const f of failures) console.log(`FAIL ${f}`);
console.log(`${checked} pages checked`);
process.exit(failures.length === 0 ? 0 : 1);
