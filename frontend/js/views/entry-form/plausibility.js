// Figures that look wrong are named once before saving, never refused: Save anyway sends
// the same figures again and they go through; Correct goes to the field named first.
import { h } from '../../dom.js';
import { plausibilityWarnings } from '../../refuel.js';
import { pricePerUnit } from '../../stats.js';
import { warnAlert } from '../../ui/feedback.js';

// f: the form's fields; save: its submission (ui/fields.js). Returns confirm(body, {vehicle,
// refuels, unit, typedPrice}): true to send, false while the warning is shown. vehicle and
// refuels are as read (null and [] when they are not), unit is the fuel's.
export function figureCheck(ctx, { f, save, form }) {
  const { t, fmt } = ctx;
  let confirmed = '';
  return function confirmFigures(body, { vehicle, refuels, unit, typedPrice }) {
    const quantity = Number(body.quantity);
    const entry = {
      kind: body.log_type,
      odometer: body.odometer === undefined ? undefined : Number(body.odometer),
      quantity,
      price: pricePerUnit(Number(body.cost), quantity) ?? typedPrice,
      fuel_id: body.fuel_id,
    };
    const warnings = vehicle ? plausibilityWarnings(entry, vehicle, refuels) : [];
    const key = JSON.stringify(body);
    if (warnings.length === 0 || confirmed === key) return true;
    const figures = {
      reading: fmt.km(entry.odometer),
      current: fmt.km(vehicle.current_odometer),
      quantity: fmt.quantity(entry.quantity, unit),
      price: fmt.unitPriceOf(entry.price, unit),
    };
    const text = (w) =>
      t(`plausible.${w.code}`, {
        ...figures,
        distance: fmt.km(w.distance ?? 0),
        bound: fmt.km(w.bound ?? 0),
        most: fmt.quantity(w.most ?? 0, unit),
        recent: fmt.unitPriceOf(w.recent ?? 0, unit),
      });
    const fieldOf = { readingBelow: f.odometer, distance: f.odometer, quantityTwice: f.quantity, quantityHalf: f.quantity, priceLow: f.price, priceHigh: f.price };
    const correct = h('button', { type: 'button', class: 'button' }, t('plausible.correct'));
    const anyway = h('button', { type: 'button', class: 'button primary' }, t('plausible.saveAnyway'));
    const box = warnAlert(
      'plausibility',
      [
        h('p', { class: 'alert-title' }, t('plausible.title')),
        h(
          'ul',
          {},
          warnings.map((w) => h('li', {}, text(w))),
        ),
      ],
      [anyway, correct],
    );
    correct.addEventListener('click', () => {
      save.messages.replaceChildren();
      fieldOf[warnings[0].code].control.focus();
    });
    anyway.addEventListener('click', () => {
      confirmed = key;
      form.requestSubmit(save.submit);
    });
    save.messages.replaceChildren(box);
    anyway.focus();
    return false;
  };
}
