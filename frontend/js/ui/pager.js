// "21–40 of 95" with previous and next, below a listing.
import { h, icon } from '../dom.js';

export function pager(ctx, { total, offset, limit, onPage }) {
  // Nothing to page: an empty fragment, which every DOM insertion accepts (null would not).
  if (total <= limit && offset === 0) return document.createDocumentFragment();
  const { t, fmt } = ctx;
  const last = Math.min(total, offset + limit);
  const range = total === 0 ? '0' : `${fmt.number(offset + 1, 0)}–${fmt.number(last, 0)}`;
  return h(
    'nav',
    { class: 'pager', 'aria-label': t('pager.label') },
    h('button', { type: 'button', class: 'button', disabled: offset <= 0, onclick: () => onPage(Math.max(0, offset - limit)) }, icon('left'), h('span', {}, t('pager.prev'))),
    h('p', { class: 'pager-status' }, t('pager.range', { range, total: fmt.number(total, 0) })),
    h('button', { type: 'button', class: 'button', disabled: last >= total, onclick: () => onPage(offset + limit) }, h('span', {}, t('pager.next')), icon('right')),
  );
}

// The page's first entry from the address ("?offset=20"); 0 when absent or wrong.
export const offsetOf = (query) => Math.max(0, Number.parseInt(query.offset ?? '0', 10) || 0);
