// Life tools: anniversaries, the life clock and the work countdown.

export * from './lifeTools';
export { AnniversariesTab } from './AnniversariesTab';
export { LifeClockTab } from './LifeClockTab';
export { WorkTab } from './WorkTab';
