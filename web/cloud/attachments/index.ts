// Attachment backup, the cloud inventory and the local attachment collector.

export * from './model';
export * from './backup';
export * from './card';
export * from './collector';
export * from './members';
export { attachmentTasks, cloudDataPasses, documentHooks } from './passes';
export * from './cardCopy';
export {
  CloudAttachmentStorageCard,
  type CloudAttachmentStorageCardProps,
} from './CloudAttachmentStorageCard';
