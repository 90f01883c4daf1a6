// What the user is told while and after something happens: the error box with its retry,
// the loading note, the empty state, the toast after a save, and the button of a long task
// with its progress.
import { apiMessage } from '../api-messages.js';
import { h, icon } from '../dom.js';

// An API failure as the user sees it: the API's message in the user's language (the
// original folded below it, for a report), or for a lost connection a note and a button to
// try again. Never called for an aborted request: that is no failure.
export function errorBox(t, error, onRetry) {
  const network = error?.kind === 'network';
  const message = network ? t('error.network') : error?.message || t('error.unknown');
  const translated = network || error?.kind !== 'http' ? null : apiMessage(t, message);
  return h(
    'div',
    { class: 'alert', role: 'alert' },
    icon('alert'),
    h(
      'div',
      {},
      h('p', {}, translated ?? message),
      translated ? h('details', { class: 'alert-detail' }, h('summary', {}, t('apiError.original')), h('p', {}, message)) : null,
      onRetry ? h('button', { type: 'button', class: 'button small', onclick: onRetry }, t('action.retry')) : null,
    ),
  );
}

// A screen's record that could not be read. One that does not exist (404, or an id that is
// none: 400) says so with the API's message and a way back ({href, label}); any other
// failure is the error box with its retry.
export const isMissing = (error) => error?.status === 404 || error?.status === 400;
export function loadFailed(t, error, { back, retry }) {
  if (!isMissing(error)) return errorBox(t, error, retry);
  return emptyState(apiMessage(t, error.message) ?? error.message, h('a', { class: 'button', href: back.href }, back.label));
}

// A warning that waits for a choice: its text (nodes) above its buttons. kind: a class
// naming it for the style sheet and the tests ("plausibility", "conflict").
export function warnAlert(kind, content, actions) {
  return h('div', { class: kind ? `alert warn ${kind}` : 'alert warn', role: 'alert' }, icon('alert'), h('div', {}, ...content, h('div', { class: 'alert-actions' }, ...actions)));
}

export function loading(t) {
  return h('div', { class: 'loading', role: 'status' }, h('span', { class: 'spinner', 'aria-hidden': 'true' }), t('state.loading'));
}

export function emptyState(text, action) {
  return h('div', { class: 'empty' }, h('p', {}, text), action);
}

// A short-lived message after a save, announced politely. With an action ({label, run}:
// an Undo) it carries a button and stays longer, so that there is time to reach it.
export function toast(text, action) {
  const region = document.getElementById('toast');
  region.replaceChildren(text);
  region.classList.add('show');
  if (action) {
    const button = h('button', { type: 'button', class: 'button small toast-action' }, action.label);
    button.addEventListener('click', () => {
      region.classList.remove('show');
      region.replaceChildren();
      action.run();
    });
    region.append(' ', button);
  }
  clearTimeout(toast.timer);
  toast.timer = setTimeout(() => region.classList.remove('show'), action ? 10000 : 3500);
}

// A button that runs a long task (an export, a backup): disabled while it runs, its
// progress and outcome in a status line, a failure shown with a retry. run(say) reports
// progress through say(text) and resolves the text to show at the end. Once the screen is
// left (ctx.signal), the task's outcome is no longer shown.
export function taskButton(ctx, { label, iconName, primary = false, run }) {
  const status = h('p', { class: 'status', role: 'status' });
  const problem = h('div', {});
  const button = h('button', { type: 'button', class: primary ? 'button primary' : 'button' }, icon(iconName), h('span', {}, label));
  const say = (text) => {
    if (!ctx.signal.aborted) status.textContent = text;
  };
  button.addEventListener('click', async () => {
    button.disabled = true;
    problem.replaceChildren();
    try {
      say(await run(say));
    } catch (error) {
      if (ctx.signal.aborted) return;
      status.textContent = '';
      problem.replaceChildren(errorBox(ctx.t, error, () => button.click()));
    } finally {
      button.disabled = false;
    }
  });
  return { button, status, problem };
}
