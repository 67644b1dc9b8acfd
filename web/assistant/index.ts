// The assistant's pure logic, for the pages and for the cloud client's AI
// transport and chat turn: long-term memory, the reply tables and local
// answers, the chat context window, the extraction prompts, the class
// timetable evidence check and the chat turn itself. Other pages may import
// only this index.

export * from './memory';
export * from './replies';
export * from './context';
export * from './prompts';
export * from './timetable';
export * from './turn';
export { headCodePoints, headUnits, promptJson, tailUnits, wellFormed } from './text';
