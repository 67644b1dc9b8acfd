// The cloud client's test support as other folders' tests take it: the scripted
// transport and its clock, the fixtures that build signed-in clients and cores,
// and the core's own handles those tests drive (its requests, its state and its
// sync context) together with the keyset table that stands in for a backend table.

export * from './fixtures';
export * from './scriptedTransport';
export { ownerOf } from '../config';
export { cancelRequests, ensure, publish, subscribe, userId, type CloudCore } from '../core';
export { request } from '../request';
export { createSyncContext } from '../syncContext';
export { keysetTable, tableTransport } from '../sync/testing/keysetTable';
