// Form building blocks: labelled fields, inputs and selects, the check of what was typed,
// and the submission that sends it once.
import { h, icon, uid } from '../dom.js';
import { parseNumber } from '../format.js';
import { errorBox } from './feedback.js';

// A labelled field. `control` is an input, select or textarea; hint and error texts are tied
// to it through aria-describedby so screen readers read them with the field.
export function field(label, control, { hint, suffix, wide } = {}) {
  control.id ||= uid();
  const hintEl = h('p', { class: 'hint', id: uid('hint') }, hint ?? '');
  const errorEl = h('p', { class: 'field-error', id: uid('err'), hidden: true });
  control.setAttribute('aria-describedby', `${hintEl.id} ${errorEl.id}`);
  // A message about what was typed goes once the field is changed; the next save checks again.
  const clear = () => !errorEl.hidden && setError('');
  control.addEventListener('input', clear);
  control.addEventListener('change', clear);
  const wrap = h(
    'div',
    { class: `field${wide ? ' wide' : ''}` },
    h('label', { for: control.id }, label),
    suffix ? h('div', { class: 'with-suffix' }, control, h('span', { class: 'suffix', 'aria-hidden': 'true' }, suffix)) : control,
    hintEl,
    errorEl,
  );
  function setError(message) {
    errorEl.textContent = message ?? '';
    errorEl.hidden = !message;
    if (message) control.setAttribute('aria-invalid', 'true');
    else control.removeAttribute('aria-invalid');
  }
  return { wrap, control, hint: hintEl, setError };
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
function validator(fields, t) {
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

// A form's submission: its save button, the place for its messages, and the submit
// listener for the form (h('form', {onsubmit}, ...)). read(check) checks the fields and
// builds the request, flagging a wrong field through check.fail(field, message) or
// check.amount(field) (a typed number as the API's text); send(body) makes the request
// unless a field was flagged, and unless confirm(body), when given, holds it back (it shows
// why in `messages` and returns false). The button is disabled while sending, so one tap makes one
// request; a failure shows the API's message, or a retry when the connection was lost, and
// leaves every field as typed.
export function submission(ctx, { fields, read, send, confirm }) {
  const submit = h('button', { type: 'submit', class: 'button primary' }, icon('check'), h('span', {}, ctx.t('action.save')));
  const messages = h('div', { class: 'form-error' });
  let sending = false;
  async function onsubmit(event) {
    event.preventDefault();
    if (sending) return;
    messages.replaceChildren();
    const check = validator(fields, ctx.t);
    const body = read(check);
    if (!check.ok || (confirm && !confirm(body))) return;
    sending = true;
    submit.disabled = true;
    try {
      await send(body);
    } catch (error) {
      messages.replaceChildren(errorBox(ctx.t, error, error.kind === 'network' ? () => submit.form.requestSubmit() : null));
    } finally {
      sending = false;
      submit.disabled = false;
    }
  }
  return { submit, messages, onsubmit };
}
