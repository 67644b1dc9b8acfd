// The assistant page, for the shell's page table.

export {
  AssistantPage,
  currentThread,
  type AssistantCloud,
  type AssistantPageProps,
  type OwnKeyStore,
} from './AssistantPage';
export { AssistantPageModule } from './AssistantPageModule';
