// What a form holds is kept per tab until it is saved, so switching the language, following
// a link or reloading never throws away what was typed.
const key = (name) => `velumo.draft.${name}`;

export function loadDraft(name) {
  try {
    return JSON.parse(sessionStorage.getItem(key(name)) ?? 'null') ?? {};
  } catch {
    return {};
  }
}

export function saveDraft(name, form) {
  const values = {};
  for (const el of form.elements) {
    if (!el.name) continue;
    if (el.type === 'radio') {
      if (el.checked) values[el.name] = el.value;
    } else if (el.type === 'checkbox') {
      values[el.name] = el.checked;
    } else if (el.type !== 'submit' && el.type !== 'button') {
      values[el.name] = el.value;
    }
  }
  try {
    sessionStorage.setItem(key(name), JSON.stringify(values));
  } catch {
    // Storage full or disabled: the form still works, it just forgets on reload.
  }
}

// Seeds a form's draft (a queued entry opened for correction).
export function storeDraft(name, values) {
  try {
    sessionStorage.setItem(key(name), JSON.stringify(values));
  } catch {
    // As above.
  }
}

export function clearDraft(name) {
  try {
    sessionStorage.removeItem(key(name));
  } catch {
    // As above.
  }
}
