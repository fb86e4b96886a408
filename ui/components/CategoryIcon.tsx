import { AudioLines, Orbit, RadioTower, Sparkles, WandSparkles, Workflow, type LucideProps } from 'lucide-react';

export interface CategoryIconProps extends LucideProps {
  iconKey?: string | null;
}

export function CategoryIcon({ iconKey, ...rest }: CategoryIconProps) {
  switch (iconKey) {
    case 'motion':
      return <Orbit {...rest} />;
    case 'automation':
      return <Workflow {...rest} />;
    case 'broadcast':
      return <RadioTower {...rest} />;
    case 'music':
      return <AudioLines {...rest} />;
    case 'effects':
      return <WandSparkles {...rest} />;
    default:
      return <Sparkles {...rest} />;
  }
}
