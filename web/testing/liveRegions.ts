// Screen readers announce what changes inside a live region they already know, not a region that
// arrives with its text: a message must land in a status region that was in the page before it.

import { screen } from '@testing-library/react';
import { expect } from 'vitest';

/** The status regions a screen reader can see now. */
export const statusRegions = (): HTMLElement[] => screen.queryAllByRole('status');

/** Waits for the text and checks that it was said in one of the regions known before. */
export async function expectSaidInKnownRegion(before: readonly HTMLElement[], text: string | RegExp) {
  const region = (await screen.findByText(text)).closest<HTMLElement>('[role="status"]');
  expect(region, `${text} is not in a status region`).not.toBeNull();
  expect(before.includes(region!), `${text} arrived with its region`).toBe(true);
}
