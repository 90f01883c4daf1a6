// The vehicle page's reminders: each open one with its status and when it falls due, in
// words and as date and reading, with Done, Edit and Delete; the closed ones folded below.
// Read through the data cache, so the list shows offline as last seen, but without a
// connection nothing can be changed (the buttons are left out and a note says why).
import { createReminder, deleteReminder } from '../../api.js';
import { h, icon } from '../../dom.js';
import { listReminders, shownAsOf } from '../../offline.js';
import { dueWords, reminderBody, repeatWords, todayParts } from '../../reminders.js';
import { formatHash } from '../../router.js';
import { kindLabel } from '../../ui/entries.js';
import { emptyState, errorBox, loading } from '../../ui/feedback.js';

// More reminders than one vehicle has in practice; the rest would not be listed.
const LIMIT = 200;

// vehicle: the page's vehicle. reveal: the page was opened for its reminders (a start
// page's badge), so the section scrolls into view and takes the focus once listed.
export function remindersSection(ctx, { vehicle, reveal = false }) {
  const { t, signal } = ctx;
  const heading = h('h2', { id: 'reminders-title', tabindex: '-1' }, t('reminders.title'));
  const count = h('span', { class: 'count' });
  const add = h(
    'a',
    { class: 'button', href: formatHash(['reminders', 'new'], { vehicle: vehicle.id }), 'aria-label': t('reminders.addLabel') },
    icon('plus'),
    h('span', {}, t('reminders.add')),
  );
  const holder = h('div', {}, loading(t));
  const section = h(
    'section',
    { class: 'reminders-section', 'aria-labelledby': 'reminders-title' },
    h('div', { class: 'section-head' }, h('div', { class: 'section-title' }, heading, count), add),
    holder,
  );

  async function load() {
    holder.replaceChildren(loading(t));
    try {
      const { data } = await listReminders({ vehicle_id: vehicle.id, limit: LIMIT }, { signal });
      // Kept data on the page means no connection: reminders are then only shown.
      const readOnly = shownAsOf() !== null;
      add.hidden = readOnly;
      show(data, readOnly);
      if (reveal) {
        section.scrollIntoView({ block: 'start' });
        heading.focus({ preventScroll: true });
      }
    } catch (error) {
      if (signal.aborted) return;
      if (error.kind === 'network') {
        add.hidden = true;
        holder.replaceChildren(h('p', { class: 'muted' }, t('reminders.offlineNone')));
      } else holder.replaceChildren(errorBox(t, error, load));
    }
  }

  function show(reminders, readOnly) {
    const open = reminders.filter((r) => r.status !== 'done');
    const closed = reminders.filter((r) => r.status === 'done');
    count.textContent = open.length ? ctx.fmt.number(open.length, 0) : '';
    const parts = [];
    if (readOnly) parts.push(h('p', { class: 'muted' }, t('reminders.readOnly')));
    if (open.length)
      parts.push(
        h(
          'ul',
          { class: 'reminders card' },
          open.map((r) => reminderItem(ctx, r, { readOnly, vehicle })),
        ),
      );
    else if (!readOnly) parts.push(emptyState(t('reminders.none')));
    if (closed.length)
      parts.push(
        h(
          'details',
          { class: 'reminders-history' },
          h('summary', {}, t('reminders.history', { n: ctx.fmt.number(closed.length, 0) })),
          h(
            'ul',
            { class: 'reminders card' },
            closed.map((r) => reminderItem(ctx, r, { readOnly, vehicle })),
          ),
        ),
      );
    holder.replaceChildren(...parts);
  }

  load();
  return section;
}

function reminderItem(ctx, r, { readOnly, vehicle }) {
  const { t, fmt } = ctx;
  const closed = r.status === 'done';
  const when = dueWords(t, fmt, r, todayParts());
  const meta = [];
  if (closed && r.closed_at) meta.push(t('reminder.closedOn', { date: fmt.date(r.closed_at) }));
  if (r.due_date) meta.push(t('reminder.dueOn', { date: fmt.date(r.due_date) }));
  // An open one names its due reading in words already.
  if (closed && r.due_odometer !== null && r.due_odometer !== undefined) meta.push(t('reminder.dueAt', { reading: fmt.km(r.due_odometer) }));
  const repeat = repeatWords(t, fmt, r);
  if (repeat) meta.push(repeat);
  meta.push(kindLabel(t, r.log_type, vehicle.fuel?.unit));
  // A distance without a date and without a pace to predict one from.
  const noPace = !closed && !r.due_date && !r.predicted_date;
  return h(
    'li',
    { class: `reminder reminder-${r.status}` },
    h(
      'div',
      { class: 'reminder-main' },
      h('p', { class: 'reminder-title' }, h('span', {}, r.title), h('span', { class: `reminder-status status-${r.status}` }, t(`reminder.status.${r.status}`))),
      when ? h('p', { class: 'reminder-when' }, when) : null,
      h('p', { class: 'reminder-meta' }, meta.join(' · ')),
      noPace ? h('p', { class: 'reminder-meta' }, t('reminder.noPace')) : null,
      r.note ? h('p', { class: 'entry-note' }, r.note) : null,
    ),
    readOnly ? null : reminderActions(ctx, r),
  );
}

// Done opens the entry form filled in from the reminder; Edit its form; Delete removes it
// at once and offers an Undo, which creates it again (under a new id).
function reminderActions(ctx, r) {
  const { t } = ctx;
  const problem = h('div', { class: 'entry-problem' });
  const remove = h(
    'button',
    { type: 'button', class: 'button small subtle', 'aria-label': t('reminder.deleteLabel', { title: r.title }) },
    icon('trash'),
    h('span', {}, t('reminder.delete')),
  );
  remove.addEventListener('click', async () => {
    remove.disabled = true;
    problem.replaceChildren();
    try {
      await deleteReminder(r.id);
      // A closed one would come back open: it goes without an Undo.
      if (r.status === 'done') ctx.toast(t('reminder.deleted'));
      else ctx.toast(t('reminder.deleted'), { label: t('entry.undo'), run: () => putBack(ctx, r) });
      ctx.reload?.();
    } catch (error) {
      remove.disabled = false;
      problem.replaceChildren(errorBox(t, error));
    }
  });
  const closed = r.status === 'done';
  // Done stands out where it is due; a reminder far off keeps a quiet row.
  const pressing = r.status === 'overdue' || r.status === 'soon';
  return h(
    'div',
    { class: 'reminder-actions' },
    closed
      ? null
      : h(
          'a',
          {
            class: `button small reminder-done${pressing ? ' primary' : ''}`,
            href: formatHash(['reminders', r.id, 'done']),
            'aria-label': t('reminder.doneLabel', { title: r.title }),
          },
          icon('check'),
          h('span', {}, t('reminder.done')),
        ),
    h(
      'a',
      { class: 'button small subtle', href: formatHash(['reminders', r.id, 'edit']), 'aria-label': t('reminder.editLabel', { title: r.title }) },
      icon('edit'),
      h('span', {}, t('reminder.edit')),
    ),
    remove,
    problem,
  );
}

async function putBack(ctx, r) {
  try {
    await createReminder(reminderBody(r));
    ctx.toast(ctx.t('reminder.restored'));
  } catch {
    ctx.toast(ctx.t('reminder.restoreFailed'));
  }
  ctx.reload?.();
}
