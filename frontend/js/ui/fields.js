// Form building blocks: labelled fields, inputs and selects, the check of what was typed,
// and the submission that sends it once.
import { h, uid } from '../dom.js';
import { parseNumber } from '../format.js';
import { errorBox } from './feedback.js';

// A labelled field. `control` is an input, select or textarea; hint and error texts are tied
// to it through aria-describedby so screen readers read them with the field.
export function field(label, control, { hint, suffix, wide } = {}) {
  control.id ||= uid();
  const hintEl = h('p', { class: 'hint', id: uid('hint') }, hint ?? '');
  const errorEl = h('p', { class: 'field-error', id: uid('err'), hidden: true });
  control.setAttribute('aria-describedby', `${hintEl.id} ${errorEl.id}`);
  const wrap = h(
    'div',
    { class: `field${wide ? ' wide' : ''}` },
    h('label', { for: control.id }, label),
    suffix ? h('div', { class: 'with-suffix' }, control, h('span', { class: 'suffix', 'aria-hidden': 'true' }, suffix)) : control,
    hintEl,
    errorEl,
  );
  return {
    wrap,
    control,
    hint: hintEl,
    setError(message) {
      errorEl.textContent = message ?? '';
      errorEl.hidden = !message;
      if (message) control.setAttribute('aria-invalid', 'true');
      else control.removeAttribute('aria-invalid');
    },
  };
}

export const input = (attrs) => h('input', { type: 'text', autocomplete: 'off', ...attrs });

export function select(attrs, options) {
  return h(
    'select',
    attrs,
    options.map(([value, text]) => h('option', { value }, text)),
  );
}

// Collects a form's field errors; the first failing field takes the focus.
export function validator(fields, t) {
  let ok = true;
  Object.values(fields).forEach((fld) => fld.setError(''));
  const fail = (fld, message) => {
    fld.setError(message);
    if (ok) fld.control.focus();
    ok = false;
  };
  return {
    fail,
    // A field's number as the API's text; undefined when empty or wrong (then flagged).
    amount(fld) {
      const raw = fld.control.value.trim();
      if (!raw) return undefined;
      const n = parseNumber(raw, t.lang);
      if (!n) fail(fld, t('validation.number'));
      else if (n.value < 0) fail(fld, t('validation.notNegative'));
      return n && n.value >= 0 ? n.text : undefined;
    },
    get ok() {
      return ok;
    },
  };
}

// Runs a form's submission: read() checks the fields and builds the request (null when a
// field is wrong), send() makes it. The button is disabled while sending, so one tap makes
// one request; a failure shows the API's message, or a retry when the connection was lost,
// and leaves every field as typed.
export function onSubmit(ctx, form, { submit, messages, read, send }) {
  let sending = false;
  form.addEventListener('submit', async (event) => {
    event.preventDefault();
    if (sending) return;
    messages.replaceChildren();
    const body = read();
    if (!body) return;
    sending = true;
    submit.disabled = true;
    try {
      await send(body);
    } catch (error) {
      messages.replaceChildren(errorBox(ctx.t, error, error.kind === 'network' ? () => form.requestSubmit() : null));
    } finally {
      sending = false;
      submit.disabled = false;
    }
  });
}
