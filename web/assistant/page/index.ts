// The assistant page, for the shell's page table.

export { AssistantPage } from './AssistantPage';
export {
  currentThread,
  type AssistantCloud,
  type AssistantPageProps,
  type OwnKeyStore,
} from './assistantPageModel';
export { AssistantPageModule } from './AssistantPageModule';
