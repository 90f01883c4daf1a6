// The vehicle page's entries for the chosen period, a page at a time.
import { newestOnly } from '../../api.js';
import { h, icon } from '../../dom.js';
import { listLogs } from '../../offline.js';
import { formatHash } from '../../router.js';
import { entryList } from '../../ui/entries.js';
import { emptyState, errorBox } from '../../ui/feedback.js';
import { pager } from '../../ui/pager.js';

export const PAGE = 10;

// first: the listing's page at `offset` (read with the report); query: the listing's filters
// for the period. fills: each refuel's full-to-full state by id (stats.js fillStates), shown
// in its row in place of the listing's per-entry text. toPage(offset)
// records a new page in the address; allHref links to the full listing. Page reads stop
// when signal aborts.
export function entriesSection(ctx, { vehicleId, query, first, offset, fills, toPage, allHref, signal }) {
  const { t, fmt } = ctx;
  const holder = h('div', {});
  const count = h('span', { class: 'count' });
  const withFigure = (log) => ({ ...log, fill: fills.get(log.id) });
  const fill = ({ data, total }, at) => {
    count.textContent = fmt.number(total, 0);
    holder.replaceChildren(
      data.length
        ? entryList(ctx, data.map(withFigure))
        : emptyState(
            t('entries.none'),
            h('a', { class: 'button primary', href: formatHash(['logs', 'new'], { vehicle: vehicleId, kind: 'tankung' }) }, icon('fuel'), t('action.refuel')),
          ),
      pager(ctx, { total, offset: at, limit: PAGE, onPage }),
    );
  };
  const nextPage = newestOnly(signal);
  async function onPage(at) {
    const pageSignal = nextPage();
    toPage(at);
    try {
      fill(await listLogs({ ...query, limit: PAGE, offset: at || undefined }, { signal: pageSignal }), at);
    } catch (error) {
      if (!pageSignal.aborted) holder.replaceChildren(errorBox(t, error, () => onPage(at)));
    }
  }
  fill(first, offset);
  return h(
    'section',
    { class: 'entries-section' },
    h('div', { class: 'section-head' }, h('h2', {}, t('entries.title'), ' ', count), h('a', { href: allHref }, t('entries.showAll'))),
    holder,
  );
}
