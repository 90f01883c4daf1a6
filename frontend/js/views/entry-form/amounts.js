// A refuel's three amounts: any two of quantity, price per unit and total give the third,
// and the last price per unit of the vehicle's fuel is offered under the price field.
import { h } from '../../dom.js';
import { TRIO, fillThird, lastUnitPrice, noteTyped } from '../../refuel.js';
import { priceFromStored, volumeLabel } from '../../units.js';

// The digits of a computed figure: [most, least].
const DIGITS = { quantity: [2, 0], price: [3, 3], total: [2, 2] };

// fields: {quantity, price, total} as ui/fields.js builds them; number(field): the value
// typed in it, or undefined.
export function amountTrio(fmt, fields, number) {
  // Which of the three the user typed, newest last: figures already in the form (a draft,
  // a stored entry) count as typed. The one not typed last is computed from the other two.
  let typed = [];
  let computed = null;
  const present = () => ['quantity', 'total'].filter((name) => fields[name].control.value.trim());
  typed = present();

  function fillIn() {
    const values = Object.fromEntries(TRIO.map((name) => [name, number(fields[name])]));
    const result = fillThird(values, typed);
    // A figure computed before and no longer computed is emptied, unless the user typed it.
    if (computed && computed !== result?.name && !typed.includes(computed)) fields[computed].control.value = '';
    computed = result?.name ?? null;
    if (result) fields[result.name].control.value = result.value === null ? '' : fmt.number(result.value, ...DIGITS[result.name]);
    for (const name of TRIO) fields[name].wrap.classList.toggle('computed', name === computed);
  }

  return {
    fillIn,
    // A figure typed (or emptied) in one of the three: true when the control is one of them.
    input(control) {
      const name = TRIO.find((x) => fields[x].control === control);
      if (!name) return false;
      typed = noteTyped(typed, name, !control.value.trim());
      fillIn();
      return true;
    },
    // A figure put in for the user (the offered price), counted as typed.
    take(name) {
      typed = noteTyped(typed, name);
      fillIn();
    },
    // The form was filled in anew (a stored entry): what it holds now counts as typed.
    refill() {
      typed = present();
      computed = null;
      fillIn();
    },
  };
}

// The last price per unit of the vehicle's fuel, as a button under the price field; taking
// it puts the price in and calls onTake. Returns show({refuel, refuels, fuelId, unit}),
// which offers it for a refuel whose price field is still empty.
export function lastPriceOffer(t, fmt, priceField, onTake) {
  const offer = h('button', { type: 'button', class: 'link-button offer', hidden: true });
  priceField.hint.after(offer);
  offer.addEventListener('click', () => {
    priceField.control.value = offer.dataset.value;
    onTake();
    priceField.control.focus();
  });
  return function show({ refuel, refuels, fuelId, unit }) {
    const stored = lastUnitPrice(refuels, fuelId);
    const last = stored === null ? null : priceFromStored(stored, unit, fmt.units.volume);
    offer.hidden = !refuel || last === null || priceField.control.value.trim() !== '';
    offer.textContent = last === null ? '' : t('entry.lastPrice', { price: `${fmt.unitPrice(last)}/${volumeLabel(unit, fmt.units.volume)}` });
    offer.dataset.value = last === null ? '' : fmt.number(last, 3, 3);
  };
}
