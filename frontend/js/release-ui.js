// A new release while the app is open. The page stays on the release it started with and
// offers the new one ("New version: reload"), so that a form with changes is never dropped
// and no module of one release meets one of the other: sw.js serves a page the files of its
// own release until it reloads. A page that started without the worker (a first visit) gets
// its files from the server, which may move to a new release meanwhile: app.js compares the
// server's release (serverRelease) with its own before it loads more code.
import { h } from './dom.js';

const versionOf = (text) => /version: '([0-9a-f]+)'/.exec(text)?.[1] ?? null;

// The release the server has now; null without an answer.
export async function serverRelease() {
  try {
    const response = await fetch('/static/release.js', { cache: 'no-store' });
    return response.ok ? versionOf(await response.text()) : null;
  } catch {
    return null;
  }
}

// Whether the server has moved from the release `own` (false when either is unknown).
export async function movedFrom(own) {
  const now = own === null ? null : await serverRelease();
  return now !== null && now !== own;
}

// texts() gives the current {t}; edited() whether the screen holds changes not saved yet.
export function watchRelease({ texts, edited }) {
  let bar = null;
  // A reload asked for while the screen holds changes: asked once more before they go.
  let warned = false;

  function reload() {
    if (edited() && !warned) {
      warned = true;
      render();
      return;
    }
    window.location.reload();
  }

  function render() {
    if (!bar) return;
    const { t } = texts();
    bar.replaceChildren(
      h('p', {}, t(warned ? 'release.unsaved' : 'release.ready')),
      h('button', { type: 'button', class: 'button small', onclick: reload }, t(warned ? 'release.reloadAnyway' : 'release.reload')),
    );
  }

  return {
    // Shows the prompt; the page goes on with its release until the user reloads.
    offer() {
      if (!bar) {
        bar = h('div', { class: 'offline-banner release-banner', role: 'status', 'aria-live': 'polite' });
        document.querySelector('.topbar')?.after(bar);
      }
      render();
    },
    render,
  };
}
