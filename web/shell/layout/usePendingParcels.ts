// The today page's count of pickup codes still waiting, patched per change. It
// is loaded after the first paint rather than with the shell, from the parcels
// page's ledger entry: the parcels page itself (its parser, controller and
// screens) loads only when that page opens.

import { useEffect, useState } from 'react';
import type { Account } from '../../model/workspace';
import { usePatched } from '../store';

const loadPendingParcelCount = () =>
  import('../../tools/parcels/ledger').then((module) => module.patchedPendingParcels);

type ParcelCounter = Awaited<ReturnType<typeof loadPendingParcelCount>>;
type PendingParcels = ReturnType<ParcelCounter>;

/** The parcels still waiting once their counter has loaded, patched from the last count. */
function pendingParcelsWith(
  last: PendingParcels | null,
  count: ParcelCounter | null,
  account: Account,
): PendingParcels | null {
  return count ? count(last, account) : null;
}

export function usePendingParcels(account: Account): number {
  const [parcelCount, setParcelCount] = useState<ParcelCounter | null>(null);
  useEffect(() => {
    let live = true;
    loadPendingParcelCount().then(
      (select) => live && setParcelCount(() => select),
      () => undefined,
    );
    return () => {
      live = false;
    };
  }, []);
  return (
    usePatched<PendingParcels | null, [ParcelCounter | null, Account]>(
      pendingParcelsWith,
      parcelCount,
      account,
    )?.count ?? 0
  );
}
