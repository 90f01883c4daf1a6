// Renders the app icons' PNG forms from their SVG sources with Debian's Chromium:
// node scripts/icons.mjs (the PNGs are committed; run again after changing an SVG).
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';
import { ROOT, startBrowser } from '../tests/browser/harness.mjs';

const icons = join(ROOT, 'frontend/icons');
const renders = [
  ['icon.svg', 'icon-192.png', 192],
  ['icon.svg', 'icon-512.png', 512],
  ['icon-maskable.svg', 'icon-maskable-512.png', 512],
  ['icon-maskable.svg', 'apple-touch-icon.png', 180],
];
const { browser, close } = await startBrowser();
try {
  for (const [source, target, size] of renders) {
    const page = await browser.newPage({ viewport: { width: size, height: size } });
    await page.goto(pathToFileURL(join(icons, source)).href);
    await page.screenshot({ path: join(icons, target), omitBackground: true });
    await page.close();
  }
} finally {
  await close();
}
